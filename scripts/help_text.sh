# Functions that read a program's --help text (CLI11 or Qt layout) for the packaging checks; sourced
# by check_man_pages.sh and check_completion.sh, so both test against what the programs really say.

# The option names (-v, --port, ...) of a --help text on stdin, one per line. Only the option column
# counts: an indented line that starts with "-", up to the two blanks before its description.
help_options() {
    awk '/^[[:space:]]+-/ {
        spec = $0
        sub(/^[[:space:]]+/, "", spec)
        cut = index(spec, "  ")
        if (cut) spec = substr(spec, 1, cut - 1)
        n = split(spec, parts, /[ ,]+/)
        for (k = 1; k <= n; k++) {
            name = parts[k]
            if (name ~ /^--?[A-Za-z]/) { sub(/[{=<].*/, "", name); print name }
        }
    }'
}

# The subcommand names listed under "Subcommands:" in a CLI11 --help text on stdin, one per line.
help_subcommands() {
    awk '/^Subcommands:/ { inside = 1; next }
         /^$/ || /^[^ ]/ { inside = 0 }
         inside && /^  [a-z]/ { print $1 }'
}

# Every subcommand path of ostrel ("", "ports", ..., "calibrate read"), one per line, read from the
# program's own --help texts. $1: the ostrel executable.
ostrel_command_paths() {
    local ostrel=$1 command sub
    echo ""
    for command in $("$ostrel" --help | help_subcommands); do
        echo "$command"
        for sub in $("$ostrel" "$command" --help | help_subcommands); do
            echo "$command $sub"
        done
    done
}
