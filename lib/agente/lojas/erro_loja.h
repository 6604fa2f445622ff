#pragma once

#include "base/erro.h"

#include <QString>

// A failure of a store build or upload. The code names what went wrong ("sem_ferramenta",
// "build_falhou", "sem_credencial", "sem_aab", "envio_falhou", "sem_permissao_no_app",
// "app_nao_existe"); the publish panel picks the words for each. The detail is for the
// person or the log and never holds a stored credential.
class ErroLoja : public Erro {
public:
    explicit ErroLoja(QString codigo, QString detalhe = {});
    QString tipo() const override { return QStringLiteral("loja"); }
    // "ErroLoja(<codigo>)", followed by ": " and the detail when there is one.
    QString texto() const;
};
