#include "HostSession.h"

#include <iostream>

namespace
{
void printUsage()
{
    std::cerr << "usage:\n"
                 "  stillmoor-host render --input IN.wav --output OUT.wav [--block N[,N2,...]] [--rate HZ]\n"
                 "      [--set ID=VALUE]... [--at SECONDS:ID=VALUE]... [--learn SECONDS]...\n"
                 "      [--host-bypass FROM:TO]... [--prepare-at SECONDS]... [--state-in FILE]\n"
                 "      [--state-out FILE] [--report REPORT.jsonl] [--profile-in FILE.json]\n"
                 "      [--profile-out FILE.json]\n"
                 "  stillmoor-host demo --output-dir DIR\n";
}
} // namespace

int main(int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 2; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    const juce::String command = argc > 1 ? juce::String::fromUTF8(argv[1]) : juce::String();
    if (command == "render")
        return stillmoor::host::runRenderCommand(args);
    if (command == "demo")
        return stillmoor::host::runDemoCommand(args);

    printUsage();
    return 2;
}
