#pragma once

#include "agente/motor/apoios.h"
#include "agente/qualidade/controle_de_qualidade.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// Runs npm in the project folder `pasta` without colours, as under CI; past `limite` its tree is
// killed at once and the code is 124. Never fails: a failed start is 127 with its error.
QCoro::Task<ResultadoDoNpm> rodarNpm(QString pasta, QString npm, QStringList argumentos,
                                     QString rotulo, std::chrono::milliseconds limite);

// The second check of a quality round: the tester agent's side session, the project's own
// tests, and the clicker that opens the built app and taps every control.
class TestesDaQualidade : public QObject {
public:
    explicit TestesDaQualidade(ApoioDosTestes& motor, QObject* pai = nullptr);

    // One tester session beside the turn's (mode "testador", model "tolvendo/<modelo>"), over
    // when it returns; a protocol failure of its prompt is cancelled and a trail line.
    QCoro::Task<> rodarTestador(QString modelo, QString texto);
    // Vitest over the project's "testes", reported into a temporary folder removed after; a
    // folder that cannot be made fails, rather than passing for a test that failed.
    QCoro::Task<ResultadoTestes> rodarTestes();
    // The clicker with the configuration folder's script, node and the quality settings; a
    // failure tags the turn "cliques".
    QCoro::Task<ResultadoTestes> clicar();

    // Runs the clicker (`script` with "--clicar") on the built app of `pasta` with `node`,
    // waits `segundos` plus the margin, and reads its summary: failures by control, taps, and
    // a trail line through `anotar`. The empty result when it printed no summary.
    static QCoro::Task<ResultadoTestes> clicarNoNavegador(int maxCliques, QString node,
                                                          QString pasta, QString script,
                                                          int segundos,
                                                          std::function<void(QString)> anotar);
    // The clicker's summary: the last line that is a JSON object, log lines ("[...") and
    // blanks skipped; none when that is "null" or there is none.
    static std::optional<QJsonObject> lerSaidaDoClicador(const QString& saida);

private:
    ApoioDosTestes& m_motor;
};
