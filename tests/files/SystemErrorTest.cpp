// The French words of the errno values, and the number of one without words.
#include "files/SystemError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Each errno goes through systemErrorText and must give exactly the text of its row. Some errnos
// share one wording, such as EACCES and EPERM, while 0 and EHOSTDOWN check the fallback that ends
// with the number itself.
TEST(SystemErrorText, WordsTheCommonErrnosInFrench)
{
    const struct {
        int error;
        // A std::string because the EHOSTDOWN row is built at run time: errno numbers differ
        // between platforms, so the expected one comes from the macro.
        std::string text;
    } cases[] = {
        {EACCES, "accès refusé"},
        {EPERM, "accès refusé"},
        {EROFS, "le disque est en lecture seule"},
        {ENOSPC, "le disque est plein"},
        {EDQUOT, "le disque est plein"},
        {EFBIG, "le fichier dépasse la taille permise"},
        {ENOENT, "le fichier ou un dossier de son chemin n'existe pas"},
        {ENOTDIR, "un élément du chemin n'est pas un dossier"},
        {EISDIR, "c'est un dossier"},
        {ELOOP, "trop de liens symboliques"},
        {ENAMETOOLONG, "le nom est trop long"},
        {EIO, "erreur d'entrée-sortie du disque"},
        {EEXIST, "le fichier existe déjà"},
        {ENOTEMPTY, "le dossier n'est pas vide"},
        {EXDEV, "la destination est sur un autre disque"},
        {EBUSY, "la ressource est occupée"},
        {EAGAIN, "la ressource est momentanément indisponible"},
        {EINTR, "l'opération a été interrompue"},
        {EMFILE, "trop de fichiers ouverts"},
        {ENOMEM, "mémoire insuffisante"},
        {ENODEV, "le périphérique est absent"},
        {ENXIO, "le périphérique est absent"},
        {EINVAL, "argument invalide"},
        {0, "erreur système n° 0"},
        {EHOSTDOWN, "erreur système n° " + std::to_string(EHOSTDOWN)},
    };
    for (const auto& c : cases) {
        // The trace names the errno, since several rows expect the same text and a mismatch alone
        // would not tell them apart.
        SCOPED_TRACE(c.error);
        const std::string text = files::systemErrorText(c.error);
        EXPECT_EQ(text, c.text);
        // The C library's own (English) words never show through.
        if (c.error != 0) {
            // The search is for the strerror text anywhere in the result, so it also catches
            // English words appended to a French sentence; it still runs when the comparison above
            // has failed.
            EXPECT_EQ(text.find(std::strerror(c.error)), std::string::npos);
        }
    }
}

} // namespace
