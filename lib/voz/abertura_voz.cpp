/*
 * Requests a voice session and yields either a parsed AberturaVoz or a thrown FalhaAoAbrir, so
 * callers need not handle the request's ErroApi themselves.
 */
#include "voz/abertura_voz.h"

#include "nucleo/api.h"
#include "nucleo/erro_api.h"
#include "nucleo/leitura_json.h"

using namespace Qt::Literals::StringLiterals;

AberturaVoz AberturaVoz::doJson(const QJsonObject& o) {
    // Both results are dropped: these two calls only check types, and they run first so that a
    // malformed reply throws before any field is read.
    LerJson::listaOuAusente(o, u"vozes"_s);
    LerJson::numeroOuAusente(o, u"sessao_max_s"_s);
    AberturaVoz a;
    a.ws = LerJson::texto(o, u"ws"_s, QString());
    a.voz = LerJson::texto(o, u"voz_padrao"_s, u"Fenrir"_s);
    a.milliPorCredito = LerJson::inteiro(o, u"milli_por_credito"_s, 100);
    return a;
}

FalhaAoAbrir::FalhaAoAbrir(QString codigo, std::optional<QString> janela_,
                           std::optional<qint64> liberaEm_)
    : Erro(std::move(codigo)), janela(std::move(janela_)), liberaEm(liberaEm_) {}

QString FalhaAoAbrir::texto() const {
    return u"FalhaAoAbrir(%1)"_s.arg(codigo());
}

QCoro::Task<AberturaVoz> abrirVozNoServico(QString modo, std::optional<qint64> projeto,
                                           std::optional<QString> resultado) {
    QJsonObject resposta;
    try {
        resposta = co_await Api::abrirVoz(modo, projeto, resultado);
    } catch (const ErroApi& e) {
        // Only the code, janela and liberaEm survive the translation; anything else the ErroApi
        // holds is lost to the caller.
        throw FalhaAoAbrir(e.codigo(), e.janela(), e.liberaEm());
    }
    co_return AberturaVoz::doJson(resposta);
}
