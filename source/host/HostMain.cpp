/*
 * Turns the process arguments into checked UTF-8 strings, takes the first as the command and hands
 * the rest to its function, whose result becomes the exit code.
 */
#include "host/HostArguments.h"
#include "host/HostRender.h"

#include <cstring>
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
    // Declared first so that JUCE's message manager outlives any processor the commands create.
    const juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
    {
        const auto text = stillmoor::host::argumentText(argv[i], std::strlen(argv[i]));
        if (!text)
        {
            std::cerr << "stillmoor-host: argument " << i << " is not UTF-8 text" << std::endl;
            return 2;
        }
        args.add(*text);
    }

    // With no arguments args[0] is an empty string and remove(0) does nothing, so control falls
    // through to the usage text.
    const juce::String command = args[0];
    args.remove(0);
    if (command == "render")
        return stillmoor::host::runRenderCommand(args);
    if (command == "demo")
        return stillmoor::host::runDemoCommand(args);

    printUsage();
    return 2;
}
