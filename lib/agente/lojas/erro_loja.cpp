/*
 * Builds the store error from its code and detail, and joins the two into one text.
 */
#include "agente/lojas/erro_loja.h"

using namespace Qt::Literals::StringLiterals;

ErroLoja::ErroLoja(QString codigo, QString detalhe) : Erro(std::move(codigo), std::move(detalhe)) {}

QString ErroLoja::texto() const {
    const QString base = u"ErroLoja("_s + codigo() + u')';
    return detalhe().isEmpty() ? base : base + u": "_s + detalhe();
}
