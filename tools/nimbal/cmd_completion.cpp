/*
 * Prints a shell completion script generated from the tool's own command table. The small helpers
 * turn each command's options and words into space-separated lists, and the value-taking options
 * into a pattern for a bash case. printBashCompletion puts them into a fixed function; for zsh,
 * runCompletion prints a short preamble first and then the same script. A command added to
 * allCommands() is thus completed without a change here.
 */
#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <cstdio>
#include <string>

namespace nimbal::tool {
namespace {

// The command's options as the completion offers them.
std::string optionsOf(const Command& command) {
    // Offered for each command, even one with an empty option table.
    std::string options = "--help";
    for (const Option& option : command.options) {
        options += std::string(" --") + option.name;
    }
    return options;
}

// The words its first operand can be.
std::string wordsOf(const Command& command) {
    std::string words;
    for (const char* word : command.words) {
        // The separator is left out before the first word, so encode and decode give "encode
        // decode".
        words += std::string(words.empty() ? "" : " ") + word;
    }
    return words;
}

// The options whose next word is their value, not a command or operand.
std::string valueOptions() {
    // Joined with "|" because the result is pasted into the script as a case pattern. It starts
    // with the global options that take a value, which belong to no command's table.
    std::string names = "--root|--verbosity";
    for (const Command* command : allCommands()) {
        for (const Option& option : command->options) {
            // A null value marks a plain flag such as --json, whose next word is not swallowed.
            // The search keeps a name that several commands share from being added again.
            if (option.value != nullptr &&
                names.find(std::string("--") + option.name) == std::string::npos) {
                names += std::string("|--") + option.name;
            }
        }
    }
    return names;
}

void printBashCompletion() {
    std::string commands;
    for (const Command* command : allCommands()) {
        commands += std::string(commands.empty() ? "" : " ") + command->name;
    }
    // The command's words stand for its first operand; after that, and for a
    // command without words, file names.
    std::printf(
        "# Completion for nimbal; made by \"nimbal completion bash\" from the tool's own\n"
        "# command table.\n"
        "_nimbal() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    local command=\"\" operands=0 i options words\n"
        "    case $prev in\n"
        "        --root) COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n"
        "        %s) COMPREPLY=(); return ;;\n"
        "    esac\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        case ${COMP_WORDS[i]} in\n"
        "            %s) ((i++)) ;;\n"
        "            -*) ;;\n"
        "            *) [[ -z $command ]] && command=${COMP_WORDS[i]} || ((operands++)) ;;\n"
        "        esac\n"
        "    done\n"
        "    case $command in\n"
        "        \"\") options=\"--root --verbosity --help --version\" words=\"%s\" ;;\n",
        valueOptions().c_str(), valueOptions().c_str(), commands.c_str());
    // One case arm for each command; for base64 it reads: base64) options="--help" words="encode
    // decode" ;;
    for (const Command* command : allCommands()) {
        std::printf("        %s) options=\"%s\" words=\"%s\" ;;\n", command->name,
                    optionsOf(*command).c_str(), wordsOf(*command).c_str());
    }
    // In "nimbal base64 en" no operand is counted yet, so the command's words are offered; after
    // "encode" the count is 1 and file names follow. This text is a printf format too, so a
    // literal percent sign added to it must be doubled.
    std::printf("    esac\n"
                "    if [[ $cur == -* ]]; then\n"
                "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
                "    elif [[ -z $command || ( -n $words && $operands -eq 0 ) ]]; then\n"
                "        COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
                "    else\n"
                "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
                "    fi\n"
                "}\n"
                "complete -F _nimbal nimbal\n");
}

int runCompletion(const GlobalOptions& /*options*/, const Arguments& arguments) {
    int status = 0;
    const auto line = parseCommandLine(kCompletionCommand, arguments, status);
    if (!line) {
        return status;
    }
    const Arguments& operands = line->operands();
    if (operands.size() != 1 || (operands[0] != "bash" && operands[0] != "zsh")) {
        return usageError(kCompletionCommand);
    }
    // The preamble has to come first: zsh looks for #compdef on the first line, and the script's
    // closing `complete` call exists in zsh only after bashcompinit has run.
    if (operands[0] == "zsh") {
        // zsh runs the bash function through its bash completion layer.
        std::printf("#compdef nimbal\n"
                    "autoload -U +X bashcompinit && bashcompinit\n");
    }
    printBashCompletion();
    return 0;
}

} // namespace

const Command kCompletionCommand{
    "completion",
    "bash|zsh",
    "print the shell completion script for bash or zsh; the package installs the\n"
    "bash one, so that TAB completes commands, options and words like log levels",
    "nimbal completion bash > ~/.local/share/bash-completion/completions/nimbal",
    runCompletion,
    {},
    {"bash", "zsh"}};

} // namespace nimbal::tool
