#!/bin/sh
# Neovim's built-in language client (nvim --headless) against velloran-catalogue lsp, on a small
# fixture: the checks are in neovim_test.lua. Skipped (status 77) where nvim is missing.
set -eu
cli=$1
script=$2
if ! command -v nvim >/dev/null 2>&1; then
  echo "neovim_test: skipped: nvim is not installed (Debian package neovim)"
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/tpl" "$dir/cat" "$dir/home"
printf "#TEMPLATE(Main,'Main')\n#PROMPT('Use cache',CHECK),%%UseCache\n#PROMPT('Name',@s20),%%Name\n  #INSERT(%%UseCache) %%Name\n" >"$dir/tpl/main.tpl"
printf "#TEMPLATE(Other,'Other')\n#PROMPT('Other name',@n5),%%Name\n" >"$dir/tpl/other.tpw"
# Neovim's files (its log, its shada) go to a home of the test's own.
HOME=$dir/home XDG_CONFIG_HOME=$dir/home/config XDG_DATA_HOME=$dir/home/data \
  XDG_CACHE_HOME=$dir/home/cache XDG_STATE_HOME=$dir/home/state \
  timeout 60 nvim --headless --clean -n \
  -c "lua _G.velloran_cli = '$cli'; _G.velloran_catalogue = '$dir/cat'; _G.velloran_folder = '$dir/tpl'" \
  -c "lua local ok, e = pcall(dofile, '$script') if not ok then io.stderr:write(tostring(e) .. '\n') vim.cmd('cquit 2') end" \
  </dev/null
echo "neovim_test: definition, hover and completion answered as expected"
