#!/usr/bin/env bash
# Validates every Turtle file of the built LV2 bundle against the installed LV2 schemas.
#
#   run-lv2-validate.sh LV2_BUNDLE URI
#
# One finding is JUCE's on purpose and accepted: lv2:portProperty lv2:toggled / lv2:enumeration on the
# plug-in's boolean patch parameters (the schema defines lv2:portProperty for ports only), which JUCE's own
# LV2 hosting reads to show them as switches. Any other error or warning fails.
set -euo pipefail
bundle="$1" uri="$2"
command -v lv2_validate >/dev/null && command -v sord_validate >/dev/null ||
    { echo "FAILED: lv2_validate needs Debian's lv2-dev and sordi (scripts/test installs them)" >&2; exit 1; }
ttl=("$bundle"/*.ttl)
[ -f "${ttl[0]}" ] || { echo "FAILED: no Turtle files in $bundle" >&2; exit 1; }

report="$(lv2_validate "${ttl[@]}" 2>&1)" && status=0 || status=$?
echo "$report" | grep -v '^Skipping file'

lv2core="http://lv2plug.in/ns/lv2core#"
# The findings, one per line: message, then subject, predicate and object.
findings="$(echo "$report" | awk '
    /^(error|warning):/ { if (item != "") print item; item = $0; next }
    /^Found / { next }
    item != "" && NF > 0 { item = item "|" $1 }
    END { if (item != "") print item }')"
[ -n "$findings" ] || { [ "$status" -eq 0 ] && echo "ok: lv2_validate found nothing"; exit "$status"; }

unexpected=0
while IFS='|' read -r message subject predicate object; do
    parameter="${subject#"$uri":}"
    if [ "$message" = "error: Subject not in domain <${lv2core}Port>" ] &&
        [ "$predicate" = "${lv2core}portProperty" ] &&
        { [ "$object" = "${lv2core}toggled" ] || [ "$object" = "${lv2core}enumeration" ]; } &&
        [ "$parameter" != "$subject" ] &&
        grep -Pzq "plug:${parameter}\n\ta lv2:Parameter" "$bundle/dsp.ttl"; then
        continue
    fi
    echo "FAILED: $message $subject $predicate $object" >&2
    unexpected=1
done <<<"$findings"
[ "$unexpected" -eq 0 ] && echo "ok: only JUCE's switch hints on patch parameters"
exit "$unexpected"
