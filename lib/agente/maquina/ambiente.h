#pragma once

#include <QString>
#include <QStringList>

// Facts about the machine and the programs on it.
class Ambiente {
public:
    // HOME, else USERPROFILE, else the working folder. A variable that is set but
    // empty is used as it is.
    static QString pastaCasa();

    // Folders searched before anything else when a program is looked for. The effective
    // PATH computation appends to it; it never shrinks.
    static inline QStringList caminhosExtras;
};
