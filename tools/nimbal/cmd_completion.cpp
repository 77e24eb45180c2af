#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <cstdio>
#include <string>
#include <vector>

namespace nimbal::tool {
namespace {

// The script is made from the command table alone: each command's options
// (which take a value, and what that value can be), what each operand can
// be, and the subcommands. A command or option added to the table is
// completed without a change here.

// What the top level offers: the global options, and the commands as its
// "subcommands".
const std::vector<Option>& globalOptions() {
    static const std::vector<Option> options = {
        {"root", "DIR", "", offerFolders()},
        {"verbosity", "N", "", offerWords({"1", "2", "3", "4", "5", "6"})},
        {"version", nullptr, ""},
    };
    return options;
}

// A command's key in the script: its name with "/" for the blank of a
// subcommand ("log/show"), empty for the top level.
std::string keyOf(const Command& command) {
    std::string key = command.name;
    for (char& c : key) {
        c = c == ' ' ? '/' : c;
    }
    return key;
}

// The last word of a subcommand's name ("show" of "log show").
std::string lastWordOf(const char* name) {
    const std::string text = name;
    return text.substr(text.rfind(' ') + 1);
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

// How the script names an offer: "files", "folders", "programs", "nothing"
// or "words:W1 W2 ...".
std::string offerText(const Completion& completion) {
    switch (completion.offer) {
    case Offer::Files:
        return "files";
    case Offer::Folders:
        return "folders";
    case Offer::Programs:
        return "programs";
    case Offer::Words: {
        std::vector<std::string> words(completion.words.begin(), completion.words.end());
        return "words:" + joined(words);
    }
    case Offer::Nothing:
        break;
    }
    return "nothing";
}

// The spellings of the options, short ones too, and -h and --help.
std::string spellingsOf(const std::vector<Option>& options) {
    std::vector<std::string> words;
    for (const Option& option : options) {
        words.push_back(std::string("--") + option.name);
        if (option.shortName != 0) {
            words.push_back(std::string("-") + option.shortName);
        }
    }
    words.emplace_back("--help");
    words.emplace_back("-h");
    return joined(words);
}

// Every command the script knows, with the options that go with it.
struct Entry {
    std::string key;
    const std::vector<Option>* options;
    std::vector<std::string> subcommands;
    const Command* command; // null for the top level
};

std::vector<Entry> entries() {
    std::vector<Entry> all;
    std::vector<std::string> names;
    for (const Command* command : allCommands()) {
        names.emplace_back(command->name);
    }
    all.push_back({"", &globalOptions(), names, nullptr});
    std::vector<const Command*> pending(allCommands().begin(), allCommands().end());
    for (std::size_t at = 0; at < pending.size(); ++at) {
        const Command* command = pending[at];
        std::vector<std::string> subcommands;
        for (const Command* subcommand : command->subcommands) {
            subcommands.push_back(lastWordOf(subcommand->name));
            pending.push_back(subcommand);
        }
        all.push_back({keyOf(*command), &command->options, subcommands, command});
    }
    return all;
}

// _nimbal_command KEY: the option words, the subcommands and after how many
// operands the rest is data (-1: never).
void printSpecFunction(const std::vector<Entry>& all) {
    std::printf("_nimbal_command() {\n"
                "    case $1 in\n");
    for (const Entry& entry : all) {
        const long data = entry.command == nullptr || entry.command->dataAfter == kOptionsAnywhere
                              ? -1
                              : static_cast<long>(entry.command->dataAfter);
        std::printf("        '%s') options='%s' subs='%s' data=%ld ;;\n", entry.key.c_str(),
                    spellingsOf(*entry.options).c_str(), joined(entry.subcommands).c_str(), data);
    }
    std::printf("        *) options='' subs='' data=-1 ;;\n"
                "    esac\n"
                "}\n");
}

// _nimbal_value KEY OPTION: sets `offer` to what the value of OPTION can be;
// fails for an option that takes no value in the next word.
void printValueFunction(const std::vector<Entry>& all) {
    std::printf("_nimbal_value() {\n"
                "    case $1:$2 in\n");
    for (const Entry& entry : all) {
        for (const Option& option : *entry.options) {
            if (option.value == nullptr || option.valueOptional) {
                continue;
            }
            std::string patterns = "'" + entry.key + ":--" + option.name + "'";
            if (option.shortName != 0) {
                patterns += "|'" + entry.key + ":-" + option.shortName + "'";
            }
            std::printf("        %s) offer='%s' ;;\n", patterns.c_str(),
                        offerText(option.completes).c_str());
        }
    }
    std::printf("        *) return 1 ;;\n"
                "    esac\n"
                "}\n");
}

// _nimbal_operand KEY N: sets `offer` to what operand N (from 0) can be;
// a command's last entry stands for the operands after it too.
void printOperandFunction(const std::vector<Entry>& all) {
    std::printf("_nimbal_operand() {\n"
                "    case $1:$2 in\n");
    for (const Entry& entry : all) {
        if (entry.command == nullptr || entry.command->operands.empty()) {
            continue;
        }
        const std::vector<Completion>& operands = entry.command->operands;
        for (std::size_t at = 0; at + 1 < operands.size(); ++at) {
            std::printf("        '%s:%zu') offer='%s' ;;\n", entry.key.c_str(), at,
                        offerText(operands[at]).c_str());
        }
        std::printf("        '%s:'*) offer='%s' ;;\n", entry.key.c_str(),
                    offerText(operands.back()).c_str());
    }
    std::printf("        *) offer=nothing ;;\n"
                "    esac\n"
                "}\n");
}

// The part that reads the command line; the same for every table.
constexpr const char* kWalker =
    R"(# Sets COMPREPLY to what OFFER (see _nimbal_value) holds that starts with WORD.
_nimbal_offer() {
    local IFS=$'\n'
    case $1 in
        files | folders | programs)
            # As filenames: folders get their slash, odd characters are quoted.
            type compopt &>/dev/null && compopt -o filenames 2>/dev/null
            case $1 in
                files) COMPREPLY=($(compgen -f -- "$2")) ;;
                folders) COMPREPLY=($(compgen -d -- "$2")) ;;
                *) if [[ $2 == */* ]]; then
                       COMPREPLY=($(compgen -f -- "$2"))
                   else
                       COMPREPLY=($(compgen -c -- "$2"))
                   fi ;;
            esac ;;
        words:*) COMPREPLY=($(IFS=' ' && compgen -W "${1#words:}" -- "$2")) ;;
        *) COMPREPLY=() ;;
    esac
}

_nimbal() {
    local cur=${COMP_WORDS[COMP_CWORD]} key='' operands=0 dashes=0 i word offer
    local options subs data
    COMPREPLY=()
    _nimbal_command ''
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        # Options are read until "--" or, in a command whose rest is data,
        # until that many operands are read.
        if ((dashes == 0 && (data < 0 || operands < data))); then
            case $word in
                --) dashes=1; continue ;;
                - | -[0-9]*) ;;
                -?*)
                    if _nimbal_value "$key" "$word"; then
                        # bash makes "--opt=value" three words.
                        if [[ ${COMP_WORDS[i+1]} == = ]]; then
                            if ((i + 1 == COMP_CWORD)); then
                                _nimbal_offer "$offer" ''
                                return
                            fi
                            ((i++))
                        fi
                        if ((i + 1 == COMP_CWORD)); then
                            _nimbal_offer "$offer" "$cur"
                            return
                        fi
                        ((i++))
                    elif [[ ${COMP_WORDS[i+1]} == = ]]; then
                        # An optional value, "--wait=5".
                        ((i + 2 < COMP_CWORD)) || return
                        ((i += 2))
                    fi
                    continue ;;
            esac
        fi
        # An operand: the command's name, a subcommand's, or one of its own.
        if [[ -z $key ]]; then
            key=$word
        elif ((operands == 0)) && [[ " $subs " == *" $word "* ]]; then
            key=$key/$word
        else
            ((operands++))
            continue
        fi
        _nimbal_command "$key"
        operands=0 dashes=0
    done
    if ((dashes == 0 && (data < 0 || operands < data))) && [[ $cur == -* ]]; then
        if [[ $cur == --*=* ]] && _nimbal_value "$key" "${cur%%=*}"; then
            _nimbal_offer "$offer" "${cur#*=}"
            COMPREPLY=("${COMPREPLY[@]/#/${cur%%=*}=}")
        else
            _nimbal_offer "words:$options" "$cur"
        fi
        return
    fi
    if [[ -z $key ]]; then
        _nimbal_offer "words:$subs" "$cur"
        return
    fi
    _nimbal_operand "$key" "$operands"
    if ((operands == 0)) && [[ -n $subs ]]; then
        case $offer in
            words:*) offer="$offer $subs" ;;
            *) offer="words:$subs" ;;
        esac
    fi
    _nimbal_offer "$offer" "$cur"
}
)";

void printBashCompletion(bool forZsh) {
    const std::vector<Entry> all = entries();
    std::printf("# Completion for nimbal; made by \"nimbal completion %s\" from the tool's own\n"
                "# command table.\n",
                forZsh ? "zsh" : "bash");
    if (forZsh) {
        // zsh runs the bash functions through its bash completion layer.
        std::printf("autoload -U +X bashcompinit && bashcompinit\n");
    }
    printSpecFunction(all);
    printValueFunction(all);
    printOperandFunction(all);
    std::fputs(kWalker, stdout);
    if (!forZsh) {
        std::printf("complete -F _nimbal nimbal\n");
        return;
    }
    // zsh has no compopt: every match is handled as a file name. This file
    // is the body of the autoloaded _nimbal; its first run defines the bash
    // function of that name and completes with it at once.
    std::printf("complete -o filenames -F _nimbal nimbal\n"
                "if (( ${+compstate} )); then\n"
                "    _bash_complete -o filenames -F _nimbal\n"
                "fi\n");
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
    if (operands[0] == "zsh") {
        std::printf("#compdef nimbal\n");
    }
    printBashCompletion(operands[0] == "zsh");
    return 0;
}

} // namespace

const Command kCompletionCommand{
    "completion",
    "bash|zsh",
    "print the shell completion script for bash or zsh, made from the command\n"
    "table that --help shows: TAB completes the commands and subcommands, each\n"
    "one's own options, and the values and operands they take (log levels,\n"
    "--output values, folders for --root, paths for --path and --file, program\n"
    "names for run), file names as file names; the package installs both",
    "nimbal completion bash > ~/.local/share/bash-completion/completions/nimbal",
    runCompletion,
    {},
    {offerWords({"bash", "zsh"})}};

} // namespace nimbal::tool
