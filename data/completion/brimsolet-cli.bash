# bash completion for brimsolet-cli: commands, options, the password file, the write directory,
# and the input files (for decrypt-files and verify-files, only names ending in .pelvar in any
# letter case; verify-files takes no write directory), and suggest-password's word counts.
# Needs nothing from the bash-completion package.

_brimsolet_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--write-dir=DIR": bash splits at "=", so the option stands two words back.
    if [[ $prev == "=" && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == "=" ]]; then
        cur=
    fi

    local command="" files_only="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --) [[ -n $command ]] && files_only=1 ;;
            encrypt-text | decrypt-text | encrypt-files | decrypt-files | verify-files | \
                suggest-password)
                [[ -z $command ]] && command=${COMP_WORDS[i]} ;;
        esac
    done

    COMPREPLY=()
    if [[ -z $files_only ]]; then
        case $prev in
            --password-file)
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
                return ;;
            --write-dir)
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -d -- "$cur")
                return ;;
            --password-fd)
                return ;;
            --words)
                mapfile -t COMPREPLY < <(compgen -W "5 6 7 8 9 10" -- "$cur")
                return ;;
        esac
        if [[ -z $command ]]; then
            mapfile -t COMPREPLY < <(compgen -W \
                "encrypt-text decrypt-text encrypt-files decrypt-files verify-files suggest-password
                 --help --version" \
                -- "$cur")
            return
        fi
        if [[ $command == suggest-password ]]; then
            [[ $cur == -* ]] && mapfile -t COMPREPLY < <(compgen -W "--words --help" -- "$cur")
            return
        fi
        if [[ $cur == -* ]]; then
            local options="--password-file --password-fd --help"
            [[ $command == encrypt-files || $command == decrypt-files ]] && options+=" --write-dir"
            [[ $command == *-files ]] && options+=" --progress --no-progress -r --recursive --"
            mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
            return
        fi
    fi

    case $command in
        encrypt-files)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
        decrypt-files | verify-files)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur"
                compgen -f -X '!*.[pP][eE][lL][vV][aA][rR]' -- "$cur") ;;
    esac
}
complete -F _brimsolet_cli brimsolet-cli
