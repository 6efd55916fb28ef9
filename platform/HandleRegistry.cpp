#include "platform/HandleRegistry.h"

#include "platform/Exception.h"
#include "platform/Stream.h"

#include <mutex>
#include <unordered_map>

namespace za::detail {

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<int, TFileStream*> streams;
};

Registry& TheRegistry() {
    static auto* registry = new Registry; // never destroyed: streams may close during exit
    return *registry;
}

} // namespace

void RegisterFileHandle(int handle, TFileStream* stream) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.streams[handle] = stream;
}

void UnregisterFileHandle(int handle) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.streams.erase(handle);
}

void SyncFileHandle(int handle) {
    Registry& r = TheRegistry();
    TFileStream* stream = nullptr;
    {
        std::lock_guard<std::mutex> guard(r.mutex);
        auto it = r.streams.find(handle);
        if (it != r.streams.end()) {
            stream = it->second;
        }
    }
    if (stream != nullptr) {
        // Only the pending data matters to what is done with the descriptor
        // next (stamping its time); an error stays for the stream to report.
        try {
            stream->WriteOut();
        } catch (const EWriteError&) {
        }
    }
}

} // namespace za::detail
