#!/usr/bin/env bash
# Every relative link in README.md and docs/ leads to a file of the repository, and a link's
# anchor (#section) to a heading of the page it names. First shown to catch a broken file and
# a broken anchor in pages of its own, then run on the repository's.
#
#   doc_links_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(realpath "${1:?usage: doc_links_test.sh SOURCE_DIR}")

# The anchors a page's headings make, one a line, as the forges make them: lower case, the
# punctuation dropped, spaces as hyphens.
anchors_of() {
  grep -E '^#{1,6} ' "$1" | sed -E 's/^#+ +//' | tr '[:upper:]' '[:lower:]' |
    sed -E 's/[^[:alnum:] _-]//g; s/ /-/g'
}

# Prints "PAGE: TARGET" for every broken link of the pages given; fails if there is one.
check_pages() {
  local page target path anchor broken=0
  for page in "$@"; do
    # Indented lines are code, whose brackets are no links.
    while IFS= read -r target; do
      case $target in http://* | https://* | mailto:*) continue ;; esac
      path=${target%%#*}
      anchor=""
      [[ $target == *"#"* ]] && anchor=${target#*#}
      if [[ -z $path ]]; then
        path=$page
      else
        path=$(dirname "$page")/$path
      fi
      if [[ ! -e $path ]]; then
        echo "$page: $target: no such file"
        broken=1
      elif [[ -n $anchor ]] && ! anchors_of "$path" | grep -qxF -- "$anchor"; then
        echo "$page: $target: no such heading"
        broken=1
      fi
    done < <(grep -vE '^    ' "$page" | grep -oE '\]\([^) ]+\)' | sed -E 's/^\]\((.*)\)$/\1/')
  done
  return "$broken"
}

fixture=$(mktemp -d)
trap 'rm -rf "$fixture"' EXIT
mkdir "$fixture/docs"
printf '# Top\n\n## A section: its name\n\nSee [b](docs/b.md#the-end) and [here](#a-section-its-name).\n' \
  >"$fixture/README.md"
printf '# The end\n\n    [code](not-a-link.md)\n' >"$fixture/docs/b.md"
check_pages "$fixture/README.md" "$fixture/docs/b.md" >/dev/null ||
  { echo "FAIL: good links were taken for broken"; exit 1; }
for broken in '[b](docs/c.md)' '[b](docs/b.md#no-such-part)' '[here](#nowhere)'; do
  printf '# Top\n\n%s\n' "$broken" >"$fixture/README.md"
  if check_pages "$fixture/README.md" >/dev/null; then
    echo "FAIL: the broken link $broken passed"
    exit 1
  fi
done

cd "$source_dir"
check_pages README.md docs/*.md || { echo "FAIL: broken links above"; exit 1; }
echo "ok: every relative link in README.md and docs/ resolves"
