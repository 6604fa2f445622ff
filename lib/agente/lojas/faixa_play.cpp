/*
 * Translates a release track into the name the Play API knows it by, through a table built on
 * first use.
 */
#include "agente/lojas/faixa_play.h"

#include "base/nomes.h"

using namespace Qt::Literals::StringLiterals;

QString trilhaNaPlay(FaixaPlay faixa) {
    static const TabelaDeNomes<FaixaPlay> trilhas{
        {FaixaPlay::interna, u"internal"_s},
        {FaixaPlay::fechada, u"alpha"_s},
        {FaixaPlay::aberta, u"beta"_s},
        {FaixaPlay::producao, u"production"_s},
    };
    return trilhas.nome(faixa);
}
