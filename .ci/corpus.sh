# The benchmark corpus, for the CI stages and the speed scripts alike.
#   DOZU_CORPUS_DIR  the folder (default ../shared/corpus, beside the checkout)
DOZU_CORPUS_DIR="${DOZU_CORPUS_DIR:-../shared/corpus}"

# corpus_files: the corpus files one a line, by name, without its Markdown notes; nothing (with
# a note) when the folder is absent.
corpus_files() {
  if [ ! -d "$DOZU_CORPUS_DIR" ]; then
    echo "no corpus at $DOZU_CORPUS_DIR: only the generated inputs are used" >&2
    return 0
  fi
  find "$DOZU_CORPUS_DIR" -maxdepth 1 -type f ! -name '*.md' | sort
}
