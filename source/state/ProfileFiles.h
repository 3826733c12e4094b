#pragma once

#include "PluginProcessor.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

// The noise-profile JSON file: where it lives, how it is written from the processor's pending profile and
// how a file is checked, mapped onto the processor's rate and published to it. Each reader and writer
// returns the message to show the user, or an empty text on success, so the dialogs only pass it on.
namespace stillmoor::profilefile
{
inline constexpr const char* formatName = "Stillmoor Noise Profile";
inline constexpr const char* defaultFileName = "Stillmoor Noise Profile.json";

// The messages, exactly as the user reads them.
inline constexpr const char* couldNotSave = "Could not save the noise profile.";
inline constexpr const char* invalidJsonPrefix = "Invalid JSON: ";
inline constexpr const char* notSupported = "This is not a supported Stillmoor Noise Profile.";
inline constexpr const char* invalidSampleRate = "The profile has an invalid sample rate.";
inline constexpr const char* incompleteSpectrum = "The profile spectrum is incomplete.";
inline constexpr const char* invalidSpectrum = "The profile contains invalid spectrum data.";

// A written file is about 15 KB. Anything far larger is read as an unreadable file: JUCE's parser is
// quadratic in the number of keys of an object, so a huge file would stall the message thread for minutes.
inline constexpr size_t maxFileBytes = 1 << 20;

// The user's application-data folder with Pellix/Stillmoor/SM below it. Creates nothing.
juce::File getProfileDirectory();

// The save dialog's result with the extension "json" (any case) kept, or with its last extension (if
// any) replaced by ".json" in the same folder.
juce::File withJsonExtension(const juce::File& chosen);

// The file's text for a profile at a rate: the five keys in order, multi-line, lines ending "\r\n".
juce::String profileFileText(const float* values, double sampleRate);

// The file's bytes for the processor's pending profile at its current rate, or nothing when there is no
// profile to save.
std::optional<juce::MemoryBlock> pendingProfileFileBytes(const StillmoorAudioProcessor& processor);

// Writes the processor's pending profile at its current rate to exactly this file (through a temporary
// file, so an existing file survives a failed write).
juce::String writeProfileFile(const juce::File& file, const StillmoorAudioProcessor& processor);

// Checks a profile file's text, maps its spectrum onto the processor's rate and publishes it. On refusal
// nothing in the processor changes.
juce::String readProfileText(const juce::String& text, StillmoorAudioProcessor& processor);

// The file's bytes, decoded as a file read as text would be (UTF-8, or UTF-16 with its byte-order mark).
juce::String readProfileBytes(const void* data, size_t size, StillmoorAudioProcessor& processor);

// A file that cannot be read, or is too large, reads as an empty text.
juce::String readProfileFile(const juce::File& file, StillmoorAudioProcessor& processor);

// The spectrum of a file at fileRate as the processor at processorRate sees it: unchanged when the rates
// are within 0.5 Hz, else each processor bin linearly interpolated at its frequency in the file's bins and
// 0 above the file's highest bin.
void mapToRate(const float* fileValues, double fileRate, double processorRate, float* mapped);
} // namespace stillmoor::profilefile
