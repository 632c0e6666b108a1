// The words of the errno values that the program's files, devices and threads meet.
#include "files/SystemError.h"

#include <cerrno>

namespace files {

std::string systemErrorText(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return "accès refusé";
    case EROFS: return "le disque est en lecture seule";
    case ENOSPC:
    case EDQUOT: return "le disque est plein";
    case EFBIG: return "le fichier dépasse la taille permise";
    case ENOENT: return "le fichier ou un dossier de son chemin n'existe pas";
    case ENOTDIR: return "un élément du chemin n'est pas un dossier";
    case EISDIR: return "c'est un dossier";
    case ELOOP: return "trop de liens symboliques";
    case ENAMETOOLONG: return "le nom est trop long";
    case EIO: return "erreur d'entrée-sortie du disque";
    case EEXIST: return "le fichier existe déjà";
    case ENOTEMPTY: return "le dossier n'est pas vide";
    case EXDEV: return "la destination est sur un autre disque";
    case ETXTBSY: return "le fichier est en cours d'utilisation";
    case EBUSY: return "la ressource est occupée";
    case EAGAIN: return "la ressource est momentanément indisponible";
    case EINTR: return "l'opération a été interrompue";
    case EMFILE:
    case ENFILE: return "trop de fichiers ouverts";
    case ENOMEM: return "mémoire insuffisante";
    case ENODEV:
    case ENXIO: return "le périphérique est absent";
    case EINVAL: return "argument invalide";
    case ETIMEDOUT: return "délai dépassé";
    default: return "erreur système n° " + std::to_string(error);
    }
}

} // namespace files
