#pragma once

#include <QString>

// What the running program says of itself: its version, the build number it was built with
// and its application identifier. The version and the build number come from the build (the
// project's version and -DTOLVENDO_NUMERO_DA_BUILD, see lib/CMakeLists.txt); the identifier
// is a deployment constant. A plain value, so a test can hand the updater another one.
struct InfoDoPacote {
    QString versao;        // "1.4.0"
    QString numeroDaBuild; // "37"; empty when the build was given none
    QString identificador;

    // The values this binary was built with.
    static InfoDoPacote daBuild();

    // The build number read as a decimal integer; 0 when there is none or it is not one.
    qint64 build() const;
    // The version, then "+" and the build when the build is above 0 ("1.4.0+37"): the form
    // in which the running version is reported and parsed.
    QString versaoCompleta() const;
};
