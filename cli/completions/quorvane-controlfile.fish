# fish completion for quorvane-controlfile.
set -l commands encrypt decrypt edit rekey verify status help
complete -c quorvane-controlfile -f
complete -c quorvane-controlfile -n "not __fish_seen_subcommand_from $commands" -s h -l help -d 'Show the help'
complete -c quorvane-controlfile -n "not __fish_seen_subcommand_from $commands" -s V -l version -d 'Show the version'
complete -c quorvane-controlfile -s q -l quiet -d 'No report on standard output'
complete -c quorvane-controlfile -l json -d 'Report as JSON, for scripts'
complete -c quorvane-controlfile -l max-input -x -d 'Refuse plain text larger than SIZE (default 64M)'
complete -c quorvane-controlfile -n "not __fish_seen_subcommand_from $commands" -a encrypt -d 'Encrypt the plain file into QuorvaneControlFile.txt'
complete -c quorvane-controlfile -n "not __fish_seen_subcommand_from $commands" -a decrypt -d 'Decrypt into QuorvaneControlFile_Out.txt'
complete -c quorvane-controlfile -n "not __fish_seen_subcommand_from $commands" -a edit -d 'Edit the plain text in your editor'
complete -c quorvane-controlfile -n "not __fish_seen_subcommand_from $commands" -a rekey -d 'Give the file a new key, its first line'
complete -c quorvane-controlfile -n "not __fish_seen_subcommand_from $commands" -a verify -d 'Check encrypted control files'
complete -c quorvane-controlfile -n "not __fish_seen_subcommand_from $commands" -a status -d 'Say which of a file and its plain copy has changed'
complete -c quorvane-controlfile -n "not __fish_seen_subcommand_from $commands" -a help -d 'Show the help of a command'
complete -c quorvane-controlfile -n "__fish_seen_subcommand_from help" -a "encrypt decrypt edit rekey verify status"
set -l working "__fish_seen_subcommand_from encrypt decrypt edit rekey verify status"
complete -c quorvane-controlfile -n $working -s h -l help -d 'Show the help of the command'
complete -c quorvane-controlfile -n $working -l dir -x -a '(__fish_complete_directories)' -d 'Folder of the control files'
complete -c quorvane-controlfile -n "__fish_seen_subcommand_from encrypt decrypt" -s i -l input -r -F -d 'Read this file instead'
complete -c quorvane-controlfile -n "__fish_seen_subcommand_from encrypt decrypt" -s o -l output -r -F -d 'Write this file instead'
complete -c quorvane-controlfile -n "__fish_seen_subcommand_from encrypt decrypt" -l force -d 'Write over an output that holds a change of its own'
complete -c quorvane-controlfile -n "__fish_seen_subcommand_from rekey" -l comment -x -d 'The new first line, a // comment'
complete -c quorvane-controlfile -n "__fish_seen_subcommand_from encrypt decrypt edit rekey verify status" -l wait -x -d 'Wait up to SECONDS for a file in use'
complete -c quorvane-controlfile -n "__fish_seen_subcommand_from verify" -l against -r -F -d 'Plain file it must be the encryption of'
complete -c quorvane-controlfile -n "__fish_seen_subcommand_from status" -l plain -r -F -d 'Its plain copy'
complete -c quorvane-controlfile -n "__fish_seen_subcommand_from encrypt decrypt edit rekey verify status" -F
