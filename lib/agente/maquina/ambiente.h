#pragma once

#include <QString>

// Facts about the machine and the programs on it.
class Ambiente {
public:
    // HOME, else USERPROFILE, else the working folder. A variable that is set but
    // empty is used as it is.
    static QString pastaCasa();
};
