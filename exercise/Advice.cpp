// The advice window's demonstrations.
#include "exercise/Advice.h"

#include "exercise/Exercise.h"
#include "sound/midi/FrequencyRendering.h"
#include "sound/midi/ShortMessage.h"

namespace exercise {

void demonstrate(TMidi& midi, const Env& env, Demonstration demonstration, Exercise* listeningLoop)
{
    if (listeningLoop)
        listeningLoop->endLoopNotes();
    const double upper = upperHz(demonstration);
    sound::StartFrequency(midi, sound::kReferenceChannel, kAdviceReferenceHz);
    sound::StartFrequency(midi, sound::kUpperChannel, upper);
    env.sleep(kDemonstrationMs);
    sound::StopFrequency(midi, sound::kReferenceChannel, kAdviceReferenceHz);
    sound::StopFrequency(midi, sound::kUpperChannel, upper);
}

} // namespace exercise
