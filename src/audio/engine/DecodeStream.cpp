/*
 * Builds the stream used when a file could not be opened, which carries the reason and refuses
 * everything else.
 */
#include "audio/engine/DecodeStream.h"

#include <utility>

namespace loopdeck::audio {

namespace {

class NullStream final : public DecodeStream
{
public:
    explicit NullStream(std::string reason) : m_reason(std::move(reason)) {}
    bool isValid() const override { return false; }
    ChannelInfo info() const override { return {}; }
    std::int64_t length() const override { return 0; }
    bool seek(std::int64_t) override { return false; }
    std::int64_t position() const override { return 0; }
    // A failure rather than 0, so that a caller does not take it for an ordinary end of the
    // stream.
    int read(std::int16_t *, int) override { return -1; }
    std::string failureReason() const override { return m_reason; }

private:
    std::string m_reason;
};

} // namespace

std::unique_ptr<DecodeStream> makeNullStream(std::string reason)
{
    return std::make_unique<NullStream>(std::move(reason));
}

} // namespace loopdeck::audio
