#include "ui/recados/recado.h"

#include "base/relogio.h"
#include "base/saturado.h"
#include "nucleo/fmt.h"
#include "nucleo/textos.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The farthest release time the dialog names: the longest window is a month, so a time beyond
// a year is a broken value, not something to print as "em 106751991146496 dias".
constexpr qint64 kHorizonteDoRecado = 366LL * 86400;

// When usage is released, as the dialog says it: the relative time while it lies between "now"
// and the horizon; otherwise (none, long past, absurd) the window's own reset, without a time.
QString _quandoLibera(std::optional<qint64> liberaEm) {
    if (liberaEm) {
        const qint64 falta = Saturado::diferenca(*liberaEm, Relogio::epochS());
        // Fmt::relativo says "agora" within 45 s either side; earlier reads "há …".
        if (falta > -45 && falta <= kHorizonteDoRecado)
            return Fmt::relativo(*liberaEm);
    }
    return T::x(u"limite_quando_janela"_s);
}

} // namespace

Recado recadoDoLimite(const QString& janela, std::optional<qint64> liberaEm) {
    // The hook passes "mes" when the reply names no window; any unknown one is the month too.
    const QString qual = janela == u"5h"_s || janela == u"semana"_s ? janela : u"mes"_s;
    const QString quando = _quandoLibera(liberaEm);
    const AcaoRecado entendi{.rotulo = T::x(u"entendi"_s)};
    Recado r{.titulo = T::x(u"limite_titulo_"_s + qual)};
    if (qual == u"5h"_s) {
        r.texto = T::x(u"limite_texto_5h"_s, {{u"quando"_s, quando}});
        r.acoes = {entendi,
                   {.rotulo = T::x(u"zerar_agora"_s), .zerar = u"5h"_s, .principal = true}};
    } else if (qual == u"semana"_s) {
        r.texto = T::x(u"limite_texto_semana"_s, {{u"quando"_s, quando}});
        r.acoes = {
            entendi,
            {.rotulo = T::x(u"zerar_agora_semana"_s), .zerar = u"semana"_s, .principal = true}};
    } else {
        r.texto = T::x(u"limite_texto"_s, {{u"quando"_s, quando}});
        r.acoes = {entendi};
    }
    return r;
}

QString textoDoGratis(const Gratis& g) {
    if (g.umaObra) {
        const QString n = Fmt::creditos(g.inicialMilli);
        if (g.entregue)
            return T::x(u"g1_entregue"_s);
        if (g.saldoMilli > 0)
            return T::x(u"g1_texto"_s, {{u"n"_s, n}});
        return T::x(u"g1_limite"_s, {{u"n"_s, n}});
    }
    if (g.acabou())
        return T::x(u"g_acabou"_s);
    return T::x(u"g_texto"_s, {{u"n"_s, Fmt::creditos(g.diarioMilli)}});
}
