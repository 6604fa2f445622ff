#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// One further fix rung of the quality ladder. The level and effort are kept as the service
// sent them (texts only); one that is not a known level or effort means the turn's own, which
// the ladder decides when it turns the rung into a model.
struct Degrau {
    std::optional<QString> nivel;
    std::optional<QString> esforco;
    // The fix message of this rung asks the agent to research before changing code.
    bool pesquisa = false;

    bool operator==(const Degrau&) const = default;
};

// The service's settings of the quality ladder (remote section "qualidade"). Read afresh at
// each use, so a configuration fetched during a turn applies to the next use.
struct ConfigQualidade {
    bool ativo = true;
    QString revisor = QStringLiteral("equilibrado-curto");
    QString testador = QStringLiteral("equilibrado-curto");
    int rodadasNormais = 1; // 0..5
    QList<Degrau> escada = escadaPadrao();
    int limiteChars = 100000; // 10000..400000
    bool testadorIa = false;  // false: the clicker taps through the app
    int clicadorMax = 30;     // 1..200
    int clicadorS = 45;       // 5..600
    bool continuacaoLeve = true;
    int leveMaxArquivos = 12;   // 1..200
    int pequenoMaxArquivos = 3; // 0..200

    // The six rungs used when the service gives no list: the turn's own model with research,
    // then ever stronger or different models at the deepest effort.
    static QList<Degrau> escadaPadrao();
    // Never fails: anything that is not an object gives the defaults; each key that is
    // missing or of the wrong type keeps its default; numbers are truncated toward zero and
    // clamped to their ranges.
    static ConfigQualidade doJson(const QJsonValue& secao);
    // From the remote configuration in force now.
    static ConfigQualidade atual();

    bool operator==(const ConfigQualidade&) const = default;
};
