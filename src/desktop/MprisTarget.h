#pragma once

#include <QString>

#include <cstdint>

namespace loopdeck::desktop {

// What the media-player interface on the session bus reads and drives: the
// window's player seen from outside. Times are microseconds of the source (the
// file's own time, whatever the speed).
//
// Threads: UI thread only.
class MprisTarget
{
public:
    virtual ~MprisTarget() = default;

    enum class Status { Stopped, Playing, Paused };

    struct Track
    {
        QString path; // empty: no file open
        QString title;
        QString artist;
        QString album;
        std::int64_t lengthUs = 0;
    };

    virtual Status status() const = 0;
    virtual Track track() const = 0;
    virtual std::int64_t positionUs() const = 0;
    // The speed as a factor (1.0 = as recorded).
    virtual double rate() const = 0;
    virtual double minimumRate() const = 0;
    virtual double maximumRate() const = 0;
    // 0 … 1.
    virtual double volume() const = 0;
    virtual bool canGoNext() const = 0;
    virtual bool canGoPrevious() const = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    // Pauses a playing player, else plays (a file is open: the caller checked).
    virtual void playPause()
    {
        if (status() == Status::Playing)
            pause();
        else
            play();
    }
    virtual void stop() = 0;
    virtual void next() = 0;
    virtual void previous() = 0;
    // positionUs lies inside the open file (the caller checked).
    virtual void setPositionUs(std::int64_t positionUs) = 0;
    // Within minimumRate … maximumRate (the caller checked).
    virtual void setRate(double rate) = 0;
    // Within 0 … 1 (the caller clamped).
    virtual void setVolume(double volume) = 0;
    virtual void raise() = 0;
    virtual void quit() = 0;
};

} // namespace loopdeck::desktop
