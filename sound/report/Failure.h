// What went wrong in the sound library, as a kind with its data. The French words are made in
// one place, describe() (sound/report/Words.h), by whoever shows or logs the failure.
#pragma once

#include <string>
#include <vector>

namespace sound {

enum class FailureKind {
    None,
    // MIDI outputs
    NoMidiOutput, ///< no output at all was chosen
    NoAlsaSequencer, ///< subject: the sequencer's device file
    NoJackServer, ///< no JACK server runs
    MidiLibraryError, ///< detail: RtMidi's own message
    NoMidiSystem, ///< causes: why each MIDI system could not start
    NoSuchMidiPort, ///< number: the port asked for
    MidiPortOpenFailed, ///< number: the port; detail: RtMidi's message
    MidiLogOpenFailed, ///< subject: the log's path; error
    MidiLogWriteFailed, ///< error
    // The embedded synthesizer's steps; detail: FluidSynth's own message
    SynthSettingsNotCreated,
    SynthNotCreated,
    SynthSettingRefused, ///< subject: the setting ("name" or "name = value")
    PitchModulatorNoMemory,
    PitchModulatorRefused,
    ChannelTuningRefused, ///< number: the channel, 1-based
    ChannelVibratoRefused, ///< number: the channel, 1-based
    ChannelVolumeRefused, ///< number: the channel, 1-based
    SoundfontNotReadable, ///< subject: the file
    SoundfontNotLoaded, ///< subject: the file
    AudioDriverNotStarted, ///< subject: the driver
    // Audio outputs
    AudioFileCreateFailed, ///< subject: the WAV file's path; error
    AudioFileWriteFailed, ///< subject: the WAV file's path; error, 0 when the system gave none
    AudioOutputFailed, ///< subject: the output's name ("pulseaudio", "jack", "alsa"); causes: its step
    NoAudioOutputStarted, ///< causes: why each output tried did not start
    DriverRateDiffers, ///< one of FluidSynth's drivers plays at another rate than the synthesizer
    // The desktop's sound server's steps; number: PulseAudio's error code (PA_ERR_*)
    PulseLoopNotCreated,
    PulseLoopNotStarted,
    PulseContextNotCreated,
    PulseServerSilent, ///< the connection failed or was lost
    PulseStreamNotCreated,
    PulseStreamNotStarted,
    PulseStreamStopped,
    // The JACK server's steps
    JackServerSilent,
    JackRateDiffers, ///< number: the server's rate; expected: the synthesizer's, in Hz
    JackPortsRefused,
    JackActivationRefused,
    // What an output meets on the way and recovers from, told as it happens
    SoundServerStopped, ///< lost after it played: the sound comes back with it
    SoundServerNotAnswering, ///< lost before it ever played: the sound comes when it answers
    SoundServerNotYet, ///< start goes on while the server has not answered yet
    SoundServerBack,
    SoundServerUnderruns, ///< number: the times it ran dry since the start
    JackServerStopped,
    JackServerBack,
    JackUnderruns, ///< number: the times it ran dry since the start
    // The embedded synthesizer as a whole
    NoGeneralMidiSoundfont, ///< none is installed, none was chosen
    SoundDidNotStart, ///< causes: why the soundfont loaded in the background did not
    SynthClosed, ///< the synthesizer was closed before it was opened
    // The output's choice
    OutputCannotPlay, ///< subject: the output; detail or causes: what its opening said
    NoOutputRequested, ///< --midi-output=none
    SynthUnavailable, ///< the synthesizer was asked for and cannot play
    NoSystemPorts, ///< the system lists no MIDI port
    LoopBackPortSkipped, ///< subject: the port's description
    SavedPortAbsent, ///< subject: the saved port; detail: what plays instead, empty: nothing
    NoPortMatches, ///< subject: what was asked for; number: the ports listed
    NoOutputMatches, ///< subject: what was asked for
    // Audio drivers asked whether they work now
    PulseAudioCannotStart, ///< the client library did not start inside the program
    NoSoundServer, ///< no PulseAudio or PipeWire server answers
    SoundCardBusy, ///< another program holds the ALSA device
    NoAlsaCard, ///< error (errno) or detail (ALSA's own message)
    NoJackRunning, ///< no JACK server to play through
    UnknownAudioDriver, ///< subject: the driver's id
    // Why nothing sounds, with what to do
    NothingRequested, ///< the output "none" is chosen
    NoSoundfontInstalled, ///< no General MIDI soundfont on the system
    SoundfontMissing, ///< subject: the soundfont's path
    SoundfontUnreadable, ///< subject: the file's path
    DriverCannotPlayHere, ///< subject: the driver's id
    DriverNotWorking, ///< subject: the driver's name; causes: why (one failure)
    SynthCannotStart, ///< the synthesizer did not start, for no cause found
    NoSoundingExternalSynth, ///< the system's MIDI ports sound nothing
    MidiOutputAbsent, ///< subject: the output asked for
    MidiOutputWillNotOpen, ///< subject: the output asked for
};

struct Failure {
    FailureKind kind = FailureKind::None;
    std::string subject{}; ///< what it is about: a file, a port, a driver
    std::string detail{}; ///< a library's own message, where it gives one
    long long number = 0; ///< a port number, a count
    int error = 0; ///< errno, where the system gave one
    std::vector<Failure> causes{}; ///< what led to it
    long long expected = 0; ///< what number should have been (a sample rate)

    explicit operator bool() const { return kind != FailureKind::None; }
};

} // namespace sound
