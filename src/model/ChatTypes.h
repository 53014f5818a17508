#pragma once
// Types shared by the direct chat client and the gateway client.
#include "core/Errors.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvalis {

// One message as sent on the wire: role and content only, in the caller's order.
struct CompletionMessage {
    std::string role;
    std::string content;
};
using CompletionMessages = std::vector<CompletionMessage>;

// Exactly one of onDone / onError is called, after zero or more onChunk calls.
struct StreamCallbacks {
    std::function<void(const std::string& fragment)> onChunk;
    std::function<void(const std::string& fullReply)> onDone;
    std::function<void(const ErrorValue& error)> onError;
};

// Returned at once by a streaming request; abort() stops it (before or during the stream).
class StreamHandle {
public:
    StreamHandle() = default;
    explicit StreamHandle(std::function<void()> abort) : m_abort(std::make_shared<std::function<void()>>(std::move(abort))) {}
    void abort() const
    {
        if (m_abort && *m_abort)
            (*m_abort)();
    }

private:
    std::shared_ptr<std::function<void()>> m_abort;
};

using ReplyCallback = std::function<void(const Result<std::string>& reply)>;

} // namespace orvalis
