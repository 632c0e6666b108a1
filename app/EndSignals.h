// Termination signals turned into the program's own orderly end, on the event loop's thread.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace app {

/// From construction on, SIGTERM, SIGINT and SIGHUP only write a byte to a pipe that the event
/// loop watches; the loop then calls `endRequested` with the signal's number. A second signal
/// that comes while the first is being handled ends the program at once, as the signal would
/// have without us. `endRequested` returns whether the program is now ending; when it is not
/// (the user must first see why the results could not be saved), the next signal asks again.
/// One instance at a time.
class EndSignals : public QObject {
public:
    explicit EndSignals(std::function<bool(int signal)> endRequested);
    ~EndSignals() override;
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    /// False when the pipe could not be made: the signals then keep their default action.
    bool active() const { return m_notifier != nullptr; }

private:
    void readPipe();

    std::function<bool(int)> m_endRequested;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace app
