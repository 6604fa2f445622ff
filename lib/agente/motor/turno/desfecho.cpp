/*
 * Reduces a finished turn's reply and two flags to one path, keeping the marks it read beside it,
 * and gives each outcome its text name.
 */
#include "agente/motor/turno/desfecho.h"

#include "base/nomes.h"

using namespace Qt::Literals::StringLiterals;

QString textoDoDesfecho(Desfecho desfecho) {
    // Built once, on the first call; a value added to Desfecho needs a row here too.
    static const TabelaDeNomes<Desfecho> textos{
        {Desfecho::conversa, u"Desfecho.conversa"_s},
        {Desfecho::obra, u"Desfecho.obra"_s},
        {Desfecho::plano, u"Desfecho.plano"_s},
        {Desfecho::aprovar, u"Desfecho.aprovar"_s},
        {Desfecho::precisaProjeto, u"Desfecho.precisaProjeto"_s},
    };
    return textos.nome(desfecho);
}

LeituraDoFim LeituraDoFim::ler(const QString& resposta, bool planoPendente, bool cancelado) {
    LeituraDoFim r;
    r.projeto = lerMarcaDeProjeto(resposta);
    // Returning here leaves `marcas` empty, even for a cancelled turn, so readers must check it
    // first.
    if (r.projeto.temMarca) {
        r.caminho = Caminho::precisaProjeto;
        return r;
    }
    // `m` refers to the value stored inside `r`, so `marcas` must not be reassigned while it is in
    // use. Without a pending plan, `construir` and `semPlano` are passed over: an uncancelled
    // reply with text left then gives `obra`.
    const MarcasDoPlano& m = r.marcas.emplace(lerMarcasDoPlano(resposta));
    // The plan marks come before the cancel: a plan written before the stop is still a plan.
    if (m.planoPronto)
        r.caminho = Caminho::plano;
    else if (planoPendente && m.construir)
        r.caminho = Caminho::aprovar;
    else if (planoPendente && m.semPlano)
        r.caminho = Caminho::semPlano;
    else if (cancelado)
        r.caminho = Caminho::parado;
    else if (!m.texto.isEmpty())
        r.caminho = Caminho::obra;
    else
        r.caminho = Caminho::emergencia;
    return r;
}
