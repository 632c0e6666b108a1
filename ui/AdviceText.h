// The words of the advice picture: a heading and six paragraphs, laid out by Pictures.cpp.
// \u00a0 is a no-break space: French puts one before « : » and « ; », so they never start a line.
#pragma once

#include <array>

namespace ui {

inline constexpr const char* kAdviceHeading = "Conseils";

inline constexpr std::array<const char*, 6> kAdviceParagraphs = {
    "Commencez par l'unisson en sons simultanés\u00a0: plus les deux notes se rapprochent, plus les "
    "battements ralentissent, puis le son devient plat\u00a0; il peut presque disparaître quand les deux "
    "sons sont en opposition de phase. Exercez-vous ensuite en sons successifs.",

    "Passez alors à l'octave, qui se comporte de la même façon\u00a0: les battements ralentissent puis "
    "s'effacent quand l'octave est juste.",

    "La quinte est juste (harmonique) quand le son devient stable. La quinte tempérée est un peu plus "
    "petite, juste assez pour laisser une légère ondulation\u00a0; de même, la quarte tempérée est un peu "
    "plus grande que la quarte juste.",

    "La tierce majeure tempérée est bien plus grande que la tierce juste\u00a0: 2 puissance 1/3, soit "
    "environ 1,26, contre 5/4 = 1,25.",

    "Les autres intervalles sont plus difficiles à trouver, car ils ne sonnent pas vraiment juste.",

    "Avec l'option «\u00a0Intervalles harmoniques\u00a0», il s'agit d'accorder ce qui sonne juste à l'oreille, "
    "ce qui est plus simple\u00a0: la tierce juste est basse et la septième mineure très basse.",
};

} // namespace ui
