#!/bin/sh
# Fails when the shared library exports a defined symbol that is not part of
# tarnwick's interface: the C functions, or names in namespace tarnwick
# (including vtables, typeinfo and their names for exported classes). The
# typeinfo of plain function types is emitted by the function sanitizer and
# names nothing of ours.
lib="$1"
if ! command -v nm >/dev/null 2>&1; then
  echo "skipped: nm not installed"; exit 0
fi
bad=$(nm -D --defined-only -C "$lib" | awk '{ $1=""; $2=""; sub(/^  */, ""); print }' |
  grep -v -E '^typeinfo( name)? for .*\)$' |
  grep -v -E '^(tarnwick_stage1_(create|run|destroy|error_message)$|tarnwick::|(vtable|typeinfo|typeinfo name) for tarnwick::|_init$|_fini$|_edata$|_end$|__bss_start$)' || true)
if [ -n "$bad" ]; then
  echo "symbols exported beyond the interface:"
  echo "$bad"
  exit 1
fi
echo "exports: $(nm -D --defined-only "$lib" | wc -l) symbols, all tarnwick's own"
