/*
 * Formats a trace and gives it to the installed sink, or to the debug output when there is none.
 * The sink is shared by all threads under one mutex.
 */
#include "base/Trace.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "base/DebugOutput.h"

namespace qw {
namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

TraceSink& currentSink() {
    static TraceSink sink;
    return sink;
}

std::string sourceTag(const char* file) {
    std::string tag(file);
    const std::size_t slash = tag.find_last_of("/\\");
    if (slash != std::string::npos) tag.erase(0, slash + 1);
    const std::size_t dot = tag.rfind('.');
    // "base/Trace.cpp" becomes "Trace"; a name whose only dot comes first keeps it.
    if (dot != std::string::npos && dot > 0) tag.erase(dot);
    return tag;
}

}  // namespace

void trace(const char* file, int line, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Text beyond 1023 bytes is cut off.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);

    const std::string tag = sourceTag(file);
    TraceSink sink;
    {
        // The sink is copied under the lock and called after its release, so it may itself trace
        // or replace the sink without a deadlock.
        std::lock_guard<std::mutex> lock(sinkMutex());
        sink = currentSink();
    }
    if (sink) {
        sink(tag, line, text);
        return;
    }
    char prefix[128];
    std::snprintf(prefix, sizeof prefix, "%s(%d) : ", tag.c_str(), line);
    writeDebugOutput(std::string(prefix) + text);
}

TraceSink setTraceSink(TraceSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    TraceSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

}  // namespace qw
