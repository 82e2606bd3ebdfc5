# bash completion for msk and msk-updater. What they take is read from their own --help, so the
# completion offers just what the program at hand has.

# "NAME VALUE" a line for each option in the --help of the command given: VALUE is the name of
# the option's value (PKG, DIR, WHEN, ok|cancel ...), or - for a flag.
_msk_options()
{
    "$@" --help 2>/dev/null | awk '
        /^Options:$/ { listing = 1; next }
        /^$/ { listing = 0 }
        listing && /^ *-/ {
            sub(/^ +/, "")
            split($0, parts, /  +/)
            label = parts[1]
            value = "-"
            if (match(label, /--[a-zA-Z-]+[= ]/))
                value = substr(label, RSTART + RLENGTH)
            count = split(label, names, /, /)
            for (i = 1; i <= count; ++i) {
                sub(/[= ].*/, "", names[i])
                print names[i], value
            }
        }'
}

# Fills COMPREPLY with the values an option's value name stands for.
_msk_values()
{
    local value=$1 cur=$2
    case $value in
        DIR) COMPREPLY=($(compgen -d -- "$cur")) ;;
        PKG | FILE) COMPREPLY=($(compgen -f -- "$cur")) ;;
        WHEN) COMPREPLY=($(compgen -W "auto always never" -- "$cur")) ;;
        *'|'*) COMPREPLY=($(compgen -W "${value//|/ }" -- "$cur")) ;;
        *) COMPREPLY=() ;;
    esac
}

# Completes the words behind the command ($1 and what it needs: msk VERB) from its options;
# operands by their name in the usage line (DIR: folders, others: files).
_msk_complete()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    if [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == = ]]; then
        cur=
    fi
    local name value options
    options=$(_msk_options "$@")
    if [[ $prev == -* ]]; then
        while read -r name value; do
            if [[ $name == "$prev" && $value != - ]]; then
                _msk_values "$value" "$cur"
                return
            fi
        done <<<"$options"
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(cut -d ' ' -f 1 <<<"$options")" -- "$cur"))
        return
    fi
    local operand
    operand=$("$@" --help 2>/dev/null | sed -n 's/^Usage: .* \[\{0,1\}\([A-Z][A-Z]*\)\]\{0,1\}\.*$/\1/p')
    case $operand in
        '') COMPREPLY=() ;;
        DIR) COMPREPLY=($(compgen -d -- "$cur")) ;;
        *) COMPREPLY=($(compgen -f -- "$cur")) ;;
    esac
}

_msk()
{
    local msk=${COMP_WORDS[0]}
    if [[ $COMP_CWORD -eq 1 ]]; then
        local verbs
        verbs=$("$msk" --help 2>/dev/null | sed -n '/^Verbs:$/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p')
        COMPREPLY=($(compgen -W "$verbs --help --version" -- "${COMP_WORDS[1]}"))
        return
    fi
    _msk_complete "$msk" "${COMP_WORDS[1]}"
}

_msk_updater()
{
    _msk_complete "${COMP_WORDS[0]}"
}

complete -o filenames -F _msk msk
complete -o filenames -F _msk_updater msk-updater
