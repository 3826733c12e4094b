#include "host/HostArguments.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <string>

using stillmoor::host::argumentText;

namespace
{
// Runs the host with argument bytes as they are, which a juce::String could not carry; output goes nowhere.
int runHostWithRawArguments(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), STILLMOOR_HOST_PATH);
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;

    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
} // namespace

TEST(HostArguments, WellFormedUtf8ArgumentsReadAsTheirCharacters)
{
    const struct
    {
        std::string bytes;
        juce::juce_wchar character; // 0: plain ASCII, compared as it stands
    } cases[] = {
        {"--input", 0},
        {"", 0},
        {"\xc3\xa9", 0xe9},             // e acute, two bytes
        {"\xe2\x82\xac", 0x20ac},       // euro sign, three bytes
        {"\xf0\x9d\x84\x9e", 0x1d11e},  // G clef, four bytes
        {"\xf4\x8f\xbf\xbf", 0x10ffff}, // the last code point
    };

    for (const auto& c : cases)
    {
        const auto text = argumentText(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(text.has_value()) << c.bytes;
        EXPECT_EQ(*text, c.character == 0 ? juce::String(c.bytes) : juce::String::charToString(c.character));
    }
}

TEST(HostArguments, ArgumentsThatAreNotWellFormedUtf8AreRefused)
{
    const std::string cases[] = {
        "a\xc0\x80",        // overlong NUL, which JUCE's reader would take
        "\xe0\x80\xaf",     // overlong '/'
        "\xf0\x80\x80\x8f", // overlong in four bytes
        "\xed\xa0\x80",     // a UTF-16 surrogate
        "\xf4\x90\x80\x80", // above U+10FFFF
        "\xc3",             // cut short
        "\xe2\x82",         // cut short
        "\x80",             // continuation byte without a lead
        "\xff",             // never part of UTF-8
        "\xc3\x28",         // lead followed by a plain character
    };

    for (const auto& bytes : cases)
        EXPECT_FALSE(argumentText(bytes.data(), bytes.size()).has_value())
            << juce::String::toHexString(bytes.data(), (int)bytes.size());
}

TEST(HostArguments, HostRefusesAFileNameWithOverlongUtf8WithExitTwo)
{
    EXPECT_EQ(
        runHostWithRawArguments({"render", "--input", "in\xc0\x80\xc0\x80\xc0\x80.wav", "--output", "o.wav"}),
        2);
    EXPECT_EQ(runHostWithRawArguments({"rend\xc0\x80"}), 2);
}
