#!/usr/bin/env bash
# Runs a Windows program under wine, quietly, from CTest or a script.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
