#pragma once

#include "base/erro.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

// The service's answer to opening a voice session.
struct AberturaVoz {
    QString ws;
    QString voz = QStringLiteral("Fenrir");
    qint64 milliPorCredito = 100;

    // "ws" "" when missing, "voz_padrao" "Fenrir", "milli_por_credito" truncated (100 when
    // missing). "vozes" that is not a list or "sessao_max_s" that is not a number throws
    // ErroFormato.
    static AberturaVoz doJson(const QJsonObject& o);
};

// The service refused to open a voice session.
class FalhaAoAbrir : public Erro {
public:
    FalhaAoAbrir(QString codigo, std::optional<QString> janela = {},
                 std::optional<qint64> liberaEm = {});
    QString tipo() const override { return QStringLiteral("voz"); }

    std::optional<QString> janela;
    std::optional<qint64> liberaEm;

    // "FalhaAoAbrir(<codigo>)"
    QString texto() const;
};

// The open function the screens hand to their sessions: `Api::abrirVoz`, then the reply read
// by `AberturaVoz::doJson`; a service error becomes FalhaAoAbrir, any other passes unchanged.
QCoro::Task<AberturaVoz> abrirVozNoServico(QString modo = QStringLiteral("criar"),
                                           std::optional<qint64> projeto = {},
                                           std::optional<QString> resultado = {});
