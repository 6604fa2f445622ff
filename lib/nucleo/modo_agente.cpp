#include "nucleo/modo_agente.h"

#include "base/nomes.h"
#include "nucleo/guardar.h"

using namespace Qt::Literals::StringLiterals;

namespace {
const QString kModoAgente = u"modo_agente"_s;
const QString kPermissoes = u"permissoes"_s;

// The first entry of each table names an unknown value.
const TabelaDeNomes<ModoDoAgente>& nomesDoAgente() {
    static const TabelaDeNomes<ModoDoAgente> tabela{
        {ModoDoAgente::perguntar, u"perguntar"_s},
        {ModoDoAgente::planejar, u"planejar"_s},
        {ModoDoAgente::editar, u"editar"_s},
        {ModoDoAgente::total, u"total"_s},
    };
    return tabela;
}

const TabelaDeNomes<ModoPermissao>& nomesDaPermissao() {
    static const TabelaDeNomes<ModoPermissao> tabela{
        {ModoPermissao::perguntar, u"perguntar"_s},
        {ModoPermissao::permitir, u"permitir"_s},
    };
    return tabela;
}
} // namespace

QString nomeDoModo(ModoDoAgente modo) {
    return nomesDoAgente().nome(modo);
}

QString nomeDoModo(ModoPermissao modo) {
    return nomesDaPermissao().nome(modo);
}

std::optional<ModoDoAgente> modoDoAgenteDeNome(const QString& nome) {
    return nomesDoAgente().valor(nome);
}

std::optional<ModoPermissao> modoPermissaoDeNome(const QString& nome) {
    return nomesDaPermissao().valor(nome);
}

ModoDoAgente modoDoAgenteAtual() {
    if (const auto nome = Guardar::lerTextoJa(kModoAgente))
        if (const auto modo = modoDoAgenteDeNome(*nome))
            return *modo;
    return Guardar::lerTextoJa(kPermissoes) == u"permitir"_s ? ModoDoAgente::total
                                                             : ModoDoAgente::perguntar;
}

ModoPermissao modoPermissaoAtual() {
    return modoDoAgenteAtual() == ModoDoAgente::total ? ModoPermissao::permitir
                                                      : ModoPermissao::perguntar;
}

QCoro::Task<> gravarModoDoAgente(ModoDoAgente modo) {
    const auto permissao =
        modo == ModoDoAgente::total ? ModoPermissao::permitir : ModoPermissao::perguntar;
    // Both values change in memory before either write is awaited, so a failed write
    // never leaves the two settings out of step for this run.
    auto primeira = Guardar::definirTexto(kModoAgente, nomeDoModo(modo));
    auto segunda = Guardar::definirTexto(kPermissoes, nomeDoModo(permissao));
    co_await std::move(primeira);
    co_await std::move(segunda);
}

QCoro::Task<> gravarModoPermissao(ModoPermissao modo) {
    const auto agente =
        modo == ModoPermissao::permitir ? ModoDoAgente::total : ModoDoAgente::perguntar;
    auto primeira = Guardar::definirTexto(kPermissoes, nomeDoModo(modo));
    auto segunda = Guardar::definirTexto(kModoAgente, nomeDoModo(agente));
    co_await std::move(primeira);
    co_await std::move(segunda);
}
