# Corrects the Turtle that JUCE's LV2 helper writes into the bundle, so that lv2_validate can check the rest:
#   cmake -DBUNDLE=<path to Stillmoor.lv2> -P Lv2Turtle.cmake
# Runs after the helper on every build of the LV2 target; each correction is a no-op once applied.
#
# JUCE's convention of lv2:portProperty lv2:toggled / lv2:enumeration on the boolean patch parameters stays:
# JUCE's own LV2 hosting reads exactly that to show "Tail" and "Bypass" as switches, although the LV2
# schema defines lv2:portProperty for ports only.

function(stillmoor_replace_in file from to)
    file(READ "${file}" text)
    string(FIND "${text}" "${from}" found)
    if(found GREATER_EQUAL 0)
        string(REPLACE "${from}" "${to}" text "${text}")
        file(WRITE "${file}" "${text}")
    endif()
endfunction()

if(NOT IS_DIRECTORY "${BUNDLE}")
    message(FATAL_ERROR "No LV2 bundle at '${BUNDLE}'")
endif()

# The plug-in carries doap:maintainer and doap:release, which describe a DOAP project. Hosts file a plug-in
# under its first class that the LV2 schemas know, and without an LV2 class that was doap:Project's label.
# lv2:GatePlugin ("attenuates signals below some threshold") is the class of every stage: the three gates
# attenuate what falls below their thresholds in time, the suppressor what falls below the learned noise
# floor in each band; lv2:SpectralPlugin would fit only the suppressor, which is off by default, and
# lv2:DynamicsPlugin is GatePlugin's parent, which hosts show anyway.
stillmoor_replace_in("${BUNDLE}/dsp.ttl" "\ta lv2:Plugin ;\n" "\ta lv2:Plugin , lv2:GatePlugin , doap:Project ;\n")

# foaf:mbox is a mailto: IRI; the helper writes the bare address, which readers resolve as a relative file.
file(READ "${BUNDLE}/dsp.ttl" dsp)
string(REGEX REPLACE "foaf:mbox <([^:>]+)>" "foaf:mbox <mailto:\\1>" fixed "${dsp}")
if(NOT fixed STREQUAL dsp)
    file(WRITE "${BUNDLE}/dsp.ttl" "${fixed}")
endif()

# The helper writes no units for the patch parameters; "tailLength" is in milliseconds.
stillmoor_replace_in("${BUNDLE}/dsp.ttl" "plug:tailLength\n\ta lv2:Parameter ;\n\trdfs:label"
    "plug:tailLength\n\ta lv2:Parameter ;\n\tunits:unit units:ms ;\n\trdfs:label")

# The UI's extension data listed a feature and its features an extension interface; the UI's
# extension_data answers for ui:noUserResize with nothing, and the host offers no opts:interface feature.
stillmoor_replace_in("${BUNDLE}/ui.ttl" "\t\tui:noUserResize ,\n\t\tui:resize ;" "\t\tui:resize ;")
stillmoor_replace_in("${BUNDLE}/ui.ttl" "\t\topts:interface ,\n\t\topts:options ;" "\t\topts:options ;")

# The preset's state names the program under a key that nothing defines.
file(READ "${BUNDLE}/manifest.ttl" manifest)
string(REGEX MATCH "<([^>]*):Program>" program_key "${manifest}")
if(program_key AND NOT manifest MATCHES "rdf-syntax-ns#Property")
    file(APPEND "${BUNDLE}/manifest.ttl"
        "\n${program_key}\n"
        "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
        "\trdfs:label \"Program\" ;\n"
        "\trdfs:range xsd:int .\n")
endif()
