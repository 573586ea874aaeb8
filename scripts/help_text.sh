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

# The choices a CLI11 --help text on stdin lists for option $1 ("--download-baud INT:{9600,19200}=19200"
# gives 9600 and 19200), one per line, in the program's order: what the code's table holds.
help_choices() { # option
    awk -v opt="$1" '$1 == opt && match($2, /\{[^}]*\}/) {
        n = split(substr($2, RSTART + 1, RLENGTH - 2), values, ",")
        for (k = 1; k <= n; k++) print values[k]
        exit
    }'
}

# The default a CLI11 --help text on stdin shows for option $1 (the text after "}=").
help_default() { # option
    awk -v opt="$1" '$1 == opt && match($2, /\}=[^ ]*/) { print substr($2, RSTART + 2, RLENGTH - 2); exit }'
}

# The lines of stdin joined as a sentence lists them: "a, b or c" ($1: the last joint, default " or ";
# $2: the other joints, default ", ").
join_list() { # [last joint] [joint]
    awk -v last="${1- or }" -v joint="${2-, }" '{ v[NR] = $0 } END {
        for (k = 1; k <= NR; k++) printf "%s%s", (k == 1 ? "" : (k == NR ? last : joint)), v[k]
        print ""
    }'
}
