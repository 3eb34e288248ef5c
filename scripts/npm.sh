#!/usr/bin/env bash
# npm with the Node of scripts/with-node.sh.
exec bash "$(dirname "$0")/with-node.sh" npm "$@"
