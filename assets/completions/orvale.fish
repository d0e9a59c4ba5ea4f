# fish completion for orvale: commands, options, --format values, and the task names and ids of the data
# folder (read from 'orvale list --json') where a command takes a task.

function __orvale_tasks
    set -l tokens (commandline -opc)
    set -l folder
    for i in (seq 2 (math (count $tokens) - 1))
        test "$tokens[$i]" = --data-dir; and set folder --data-dir $tokens[(math $i + 1)]
    end
    $tokens[1] $folder list --json 2>/dev/null | python3 -c 'import json, sys
for task in json.load(sys.stdin):
    print(task["id"]); print(task["name"])' 2>/dev/null
end

# The words after the program that are not options or their values.
function __orvale_words
    set -l tokens (commandline -opc)
    set -l skip 0
    for token in $tokens[2..-1]
        if test $skip = 1
            set skip 0
        else if contains -- $token --data-dir --format --output --category --search --image
            set skip 1
        else if not string match -q -- '-*' $token
            echo $token
        end
    end
end

function __orvale_at
    set -l words (__orvale_words)
    test (count $words) -eq (count $argv); or return 1
    for i in (seq (count $argv))
        test "$argv[$i]" = '*'; or test "$argv[$i]" = "$words[$i]"; or return 1
    end
end

set -l commands check run stop list logs history recipes ai import export update
complete -c orvale -f
complete -c orvale -n "__orvale_at" -a "$commands"
complete -c orvale -n "__orvale_at run; or __orvale_at stop; or __orvale_at history" -a "(__orvale_tasks)"
complete -c orvale -n "__orvale_at logs" -a export
complete -c orvale -n "__orvale_at logs export" -a "(__orvale_tasks)"
complete -c orvale -n "__orvale_at import" -a crontab
complete -c orvale -n "__orvale_at import crontab" -F
complete -c orvale -n "__orvale_at export" -a "systemd kubernetes"
complete -c orvale -n "__orvale_at export systemd; or __orvale_at export kubernetes; or __orvale_at export '*' '*'" -a "(__orvale_tasks)"

complete -c orvale -l data-dir -r -a "(__fish_complete_directories)" -d "the data folder"
complete -c orvale -l headless -d "run the scheduler without window or tray"
complete -c orvale -s h -l help -d "show the commands and options"
complete -c orvale -s v -l version -d "show the version"
complete -c orvale -n "__fish_seen_subcommand_from list" -l json -d "print JSON"
complete -c orvale -n "__fish_seen_subcommand_from logs" -l format -x -a "csv json" -d "the file format"
complete -c orvale -n "__fish_seen_subcommand_from logs export" -l output -r -F -d "where to write"
complete -c orvale -n "__fish_seen_subcommand_from recipes" -l category -x -d "only this category"
complete -c orvale -n "__fish_seen_subcommand_from recipes" -l search -x -d "only recipes containing text"
complete -c orvale -n "__fish_seen_subcommand_from import update" -l apply -d "store or install"
complete -c orvale -n "__fish_seen_subcommand_from update" -l check -d "ask for the latest version"
complete -c orvale -n "__fish_seen_subcommand_from kubernetes" -l image -x -d "the container image"
