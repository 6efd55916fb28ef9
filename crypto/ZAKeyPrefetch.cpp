#include "crypto/ZAKeyPrefetch.h"

#include "crypto/ZAHash.h"
#include "crypto/ZAKeyDeriv.h"
#include "crypto/ZAPBKDF_2.h"
#include "crypto/ZASecureZero.h"
#include "crypto/ZAsha1.h"

#include <algorithm>
#include <cstring>

namespace za {

struct TZAKeyPrefetcher::TJob {
    enum TState : uint8_t { jQueued, jRunning, jDone, jFailed };
    std::string password;
    std::vector<uint8_t> salt;
    size_t length = 0;
    int32_t iterations = 0;
    int64_t tag = 0;
    PHashDesc desc = nullptr;
    std::vector<uint8_t> result;
    TState state = jQueued;
    bool taken = false; // the result went to a taker

    ~TJob() {
        SecureZero(password.data(), password.size());
        SecureZero(salt.data(), salt.size());
        SecureZero(result.data(), result.size());
    }
};

TZAKeyPrefetcher::~TZAKeyPrefetcher() {
    {
        std::lock_guard<std::mutex> guard(FLock);
        FStop = true;
        FJobs.clear();
    }
    FWake.notify_all();
    if (FWorker.joinable())
        FWorker.join();
}

std::deque<std::shared_ptr<TZAKeyPrefetcher::TJob>>::iterator
TZAKeyPrefetcher::Find(const std::string& password, const uint8_t* salt, size_t saltLength,
                       size_t length, int32_t iterations) {
    return std::find_if(FJobs.begin(), FJobs.end(), [&](const std::shared_ptr<TJob>& j) {
        return j->length == length && j->iterations == iterations && j->salt.size() == saltLength &&
               (saltLength == 0 || std::memcmp(j->salt.data(), salt, saltLength) == 0) &&
               j->password == password;
    });
}

bool TZAKeyPrefetcher::Submit(const std::string& password, const uint8_t* salt, size_t saltLength,
                              size_t length, int32_t iterations, int64_t tag) {
    if (password.size() > PBKDF2PasswordBufferSize || length == 0 || iterations <= 0)
        return false; // the transform reports those itself
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (FStop)
            return false;
        if (Find(password, salt, saltLength, length, iterations) != FJobs.end())
            return true;
        if (FJobs.size() >= MaxJobs)
            return false;
        auto job = std::make_shared<TJob>();
        job->password = password;
        job->salt.assign(salt, salt + saltLength);
        job->length = length;
        job->iterations = iterations;
        job->tag = tag;
        // The descriptor is looked up here, on the caller's thread, and
        // compared again when the result is taken.
        job->desc = FindHashDescById(SHA1HashId);
        FJobs.push_back(std::move(job));
        if (!FWorker.joinable())
            FWorker = std::thread([this] { Work(); });
    }
    FWake.notify_one();
    return true;
}

namespace {

// Output blocks of SHA-1 a request of `length` bytes runs as.
size_t LanesOf(size_t length) {
    return (length + 19) / 20;
}

} // namespace

void TZAKeyPrefetcher::Work() {
    std::unique_lock<std::mutex> guard(FLock);
    for (;;) {
        FWake.wait(guard, [&] {
            return FStop || (!FHeld && std::any_of(FJobs.begin(), FJobs.end(), [](const auto& j) {
                       return j->state == TJob::jQueued;
                   }));
        });
        if (FStop)
            return;
        // The first queued job, and with it the queued ones under the same
        // password, iteration count and hash, as far as they fill the
        // lanes of one kernel call: one batch costs about as much as one.
        std::vector<std::shared_ptr<TJob>> batch;
        size_t lanes = 0;
        for (const std::shared_ptr<TJob>& j : FJobs) {
            if (j->state != TJob::jQueued)
                continue;
            const TJob& first = batch.empty() ? *j : *batch.front();
            const size_t more = LanesOf(j->length);
            if (!batch.empty() && (j->iterations != first.iterations || j->desc != first.desc ||
                                   j->password != first.password ||
                                   lanes + more > static_cast<size_t>(sha1_detail::Pbkdf2MaxLanes)))
                continue;
            j->state = TJob::jRunning;
            batch.push_back(j);
            lanes += more;
        }
        guard.unlock();
        const TJob& first = *batch.front();
        std::vector<std::vector<uint8_t>> keys(batch.size());
        std::vector<kdf_detail::TPBKDF2Request> requests(batch.size());
        for (size_t i = 0; i < batch.size(); ++i) {
            keys[i].resize(batch[i]->length);
            requests[i] = {.Salt = batch[i]->salt.data(),
                           .SaltLength = batch[i]->salt.size(),
                           .Key = keys[i].data(),
                           .KeyLength = keys[i].size()};
        }
        const bool ok =
            first.desc != nullptr &&
            kdf_detail::DerivePBKDF2Batch(first.desc, first.password.data(), first.password.size(),
                                          first.iterations, requests) == 0;
        guard.lock();
        for (size_t i = 0; i < batch.size(); ++i) {
            batch[i]->result = std::move(keys[i]);
            batch[i]->state = ok ? TJob::jDone : TJob::jFailed;
        }
        ++FBatches;
        FDone.notify_all();
    }
}

bool TZAKeyPrefetcher::Take(const std::string& password, const uint8_t* salt, size_t saltLength,
                            size_t length, int32_t iterations, std::vector<uint8_t>& out) {
    std::unique_lock<std::mutex> guard(FLock);
    auto it = Find(password, salt, saltLength, length, iterations);
    if (it == FJobs.end())
        return false;
    std::shared_ptr<TJob> job = *it;
    if (job->state == TJob::jQueued) {
        FJobs.erase(it); // deriving it here is as quick as waiting for it
        return false;
    }
    FDone.wait(guard, [&] { return job->state != TJob::jRunning; });
    // Cleared or forgotten meanwhile: the result is still this request's.
    if (auto at = std::find(FJobs.begin(), FJobs.end(), job); at != FJobs.end())
        FJobs.erase(at);
    // Two entries with the same salt make the same request; when both wait
    // for it (one on each thread), the first takes the result and the other
    // derives its own.
    if (job->state != TJob::jDone || job->taken || job->desc != FindHashDescById(SHA1HashId))
        return false;
    if (!out.empty())
        SecureZero(out.data(), out.size());
    out = std::move(job->result);
    job->result.clear();
    job->taken = true;
    return true;
}

void TZAKeyPrefetcher::Clear() {
    std::lock_guard<std::mutex> guard(FLock);
    // A running job finishes on its own and is dropped with its last owner.
    FJobs.clear();
}

void TZAKeyPrefetcher::Forget(int64_t tag) {
    std::lock_guard<std::mutex> guard(FLock);
    FJobs.erase(std::remove_if(FJobs.begin(), FJobs.end(),
                               [&](const std::shared_ptr<TJob>& j) { return j->tag < tag; }),
                FJobs.end());
}

void TZAKeyPrefetcher::WaitIdle() {
    std::unique_lock<std::mutex> guard(FLock);
    FDone.wait(guard, [&] {
        return std::none_of(FJobs.begin(), FJobs.end(), [](const auto& j) {
            return j->state == TJob::jQueued || j->state == TJob::jRunning;
        });
    });
}

void TZAKeyPrefetcher::Hold(bool on) {
    {
        std::lock_guard<std::mutex> guard(FLock);
        FHeld = on;
    }
    FWake.notify_all();
}

size_t TZAKeyPrefetcher::Batches() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FBatches;
}

size_t TZAKeyPrefetcher::Pending() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FJobs.size();
}

} // namespace za
