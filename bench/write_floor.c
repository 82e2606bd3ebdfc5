/* The least any extraction of a tree costs on this host: its folders made and its files created
 * and written, each in one write, with the bytes already in memory and nothing else done (no
 * decoding, no times, no attributes). Reads SOURCE into memory first, then times only the
 * writing of the same tree below DEST (which must not exist) and prints the seconds it took.
 * Usage: write_floor SOURCE DEST */
#define _GNU_SOURCE
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

struct node {
    char *path;          /* relative to SOURCE */
    int folder;
    const char *bytes;
    size_t size;
};

static struct node *nodes;
static size_t count, room;
static size_t source_length;

static void fail(const char *what, const char *where)
{
    fprintf(stderr, "write_floor: %s: %s: ", what, where);
    perror(NULL);
    exit(1);
}

/* Large files are mapped with their pages in place; small ones read into memory of their own. */
static const char *load(const char *path, size_t size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail("cannot open", path);
    char *bytes;
    if (size >= (64u << 20)) {
        bytes = mmap(NULL, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (bytes == MAP_FAILED)
            fail("cannot map", path);
    } else {
        bytes = malloc(size ? size : 1);
        if (!bytes || read(fd, bytes, size) != (ssize_t)size)
            fail("cannot read", path);
    }
    close(fd);
    return bytes;
}

static int visit(const char *path, const struct stat *st, int type, struct FTW *ftw)
{
    (void)ftw;
    if (strlen(path) == source_length)
        return 0;
    if (type != FTW_F && type != FTW_D)
        return 0;
    if (count == room) {
        room = room ? 2 * room : 1024;
        nodes = realloc(nodes, room * sizeof *nodes);
        if (!nodes)
            fail("out of memory", path);
    }
    struct node *node = &nodes[count++];
    node->path = strdup(path + source_length + 1);
    node->folder = type == FTW_D;
    node->size = node->folder ? 0 : (size_t)st->st_size;
    node->bytes = node->folder ? NULL : load(path, node->size);
    return 0;
}

static void write_node(int root, const struct node *node)
{
    if (node->folder) {
        if (mkdirat(root, node->path, 0777) != 0)
            fail("cannot make", node->path);
        return;
    }
    int fd = openat(root, node->path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        fail("cannot create", node->path);
    for (size_t done = 0; done < node->size;) {
        ssize_t n = write(fd, node->bytes + done, node->size - done);
        if (n <= 0)
            fail("cannot write", node->path);
        done += (size_t)n;
    }
    if (close(fd) != 0)
        fail("cannot close", node->path);
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: write_floor SOURCE DEST\n");
        return 2;
    }
    source_length = strlen(argv[1]);
    if (nftw(argv[1], visit, 64, FTW_PHYS) != 0)
        fail("cannot walk", argv[1]);
    if (mkdir(argv[2], 0777) != 0)
        fail("cannot make", argv[2]);
    int root = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        fail("cannot open", argv[2]);

    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (size_t i = 0; i < count; ++i)
        write_node(root, &nodes[i]);
    clock_gettime(CLOCK_MONOTONIC, &end);
    printf("%.3f\n", (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9);
    return 0;
}
