// The claim's UNIX socket as both ends see it: its address, the words
// spoken on it, and the later start's question to the holder.
#pragma once

#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace ivz::platform::instance {

constexpr std::string_view kLockName = ".instance.lock";
constexpr std::string_view kSocketName = ".instance.socket";

// The words: a later start asks, the holder answers one line.
constexpr std::string_view kAsk = "present\n";
constexpr std::string_view kPresented = "presented\n";
constexpr std::string_view kEnding = "ending\n";
// No message is longer; a longer one is no message.
constexpr std::size_t kLongestMessage = 32;

// The socket's address: its path, or, when that is longer than a socket
// address holds, the same file reached through the directory's descriptor.
sockaddr_un socket_address(const std::filesystem::path& directory, int directory_fd);

enum class HolderAnswer { kPresented, kEnding, kNone };

// Asks the holder listening at `address` to present its window. kNone when
// no holder listens there, its queue is full, or it does not answer within
// `limit`: nothing here waits longer.
HolderAnswer ask_holder(const sockaddr_un& address, std::chrono::milliseconds limit);

}  // namespace ivz::platform::instance
