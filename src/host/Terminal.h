// What a host terminal can show.
#pragma once

namespace host {

// Whether fd is a terminal whose type (TERM) moves the cursor: TERM set, and neither empty
// nor "dumb". Elsewhere only plain lines are written, without escape codes.
bool CanDraw(int fd);

}  // namespace host
