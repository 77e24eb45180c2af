# zsh -f zsh_completion.zsh FOLDER LINE: the matches zsh's completion system adds
# when TAB is pressed after LINE in an interactive zsh whose fpath starts
# with FOLDER (which holds _nimbal), one per line.
zmodload zsh/zpty || exit 3
folder=$1
zpty capture zsh -f -i
zpty -w capture "PROMPT='' RPROMPT=''; fpath=(${(q)folder} \$fpath); autoload -U compinit; compinit -u -D"
zpty -w capture 'zstyle ":completion:*" insert-tab false; bindkey "^I" complete-word'
# Every match that a completion function adds also goes to the file.
zpty -w capture 'compadd() { if (( ${@[(I)-[OAD]*]} )); then builtin compadd "$@"; return; fi; local -a hits; builtin compadd -A hits "$@"; print -rl -- $hits >> '${(q)folder}'/matches; builtin compadd "$@"; }'
# Output that the typed line cannot echo: 42 is computed.
zpty -w capture ': > '${(q)folder}'/matches; print -r -- $((6 * 7))ready'
zpty -r capture out '*42ready*' || exit 4
# Once the completion is over, _main_complete runs comppostfuncs: the rest of
# the input waits for that, as zsh may cut a completion short when more is
# typed meanwhile.
zpty -w capture 'tabbed() { print -r -- $((6 * 7))tabbed; }; comppostfuncs=(tabbed)'
zpty -w -n capture "$2"$'\t'
zpty -r capture out '*42tabbed*' || exit 6
zpty -w capture $'\C-e\C-u print -r -- $((6 * 7))done'
zpty -r capture out '*42done*' || exit 5
zpty -d capture
cat $folder/matches
