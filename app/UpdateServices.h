#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "transfer/Downloader.h"

namespace qw {

class DownloadCache;
class FileSystem;
class SwitchProgress;

// The one question of the run: a modal Yes/No box with the warning icon.
class QuestionPrompt {
  public:
    virtual ~QuestionPrompt() = default;
    virtual bool askYesNo(const std::string& text, const std::string& caption) = 0;
};

// What the update pass stands on; the front ends fill it in, tests put fakes in.
struct UpdateServices {
    FileSystem& files;
    QuestionPrompt& prompt;
    Downloader& downloader;
    std::function<void()> createLauncherShortcuts;
    // Tells the player why an update or a file was refused: an error box on Windows,
    // standard error on Linux.
    std::function<void(const std::string& text)> showError;
    // The base64 lines of the minisign public keys the index must be signed with,
    // separated by blanks (QUELLWIND_PUBLIC_KEY): version 1 of the mod's keys. Empty:
    // no signature is asked for.
    std::string publicKey;
    // Where entries keep archive copies and broken downloads between starts; none:
    // every entry is fetched whole, as without a cache.
    DownloadCache* cache = nullptr;
    // The one channel whose indexes the build takes (QUELLWIND_CHANNEL); empty: any.
    std::string channel = std::string();
    // The file name of the running program ("Quellwind.exe"); what its own
    // self-updates left under backup names is removed at the start. "": nothing is.
    std::string programName{};
    // Tells the player a step of the pass that shows no window of its own (a release's
    // files put in place together): a line on a terminal. None: nothing is told.
    std::function<void(const std::string& text)> showStatus = nullptr;
    // Shows a switch of a release's files as it runs, in a window. None: nothing is.
    SwitchProgress* switchProgress = nullptr;
    // How many distinct keys of publicKey must sign (QUELLWIND_KEY_THRESHOLD).
    std::size_t keyThreshold = 1;
};

}  // namespace qw
