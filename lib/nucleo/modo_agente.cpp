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

namespace {
// The two settings' one correspondence: `permitir` exactly when the agent mode is `total`.
ModoPermissao permissaoDe(ModoDoAgente modo) {
    return modo == ModoDoAgente::total ? ModoPermissao::permitir : ModoPermissao::perguntar;
}

ModoDoAgente agenteDe(ModoPermissao modo) {
    return modo == ModoPermissao::permitir ? ModoDoAgente::total : ModoDoAgente::perguntar;
}

QCoro::Task<> gravarOsDois(ModoDoAgente agente, ModoPermissao permissao) {
    // Both values change in memory before either write is awaited, so a failed write
    // never leaves the two settings out of step for this run.
    auto primeira = Guardar::definirTexto(kModoAgente, nomeDoModo(agente));
    auto segunda = Guardar::definirTexto(kPermissoes, nomeDoModo(permissao));
    co_await std::move(primeira);
    co_await std::move(segunda);
}
} // namespace

ModoDoAgente modoDoAgenteAtual() {
    if (const auto nome = Guardar::lerTextoJa(kModoAgente))
        if (const auto modo = modoDoAgenteDeNome(*nome))
            return *modo;
    const auto antiga = modoPermissaoDeNome(Guardar::lerTextoJa(kPermissoes).value_or(QString()));
    return agenteDe(antiga.value_or(ModoPermissao::perguntar));
}

ModoPermissao modoPermissaoAtual() {
    return permissaoDe(modoDoAgenteAtual());
}

QCoro::Task<> gravarModoDoAgente(ModoDoAgente modo) {
    return gravarOsDois(modo, permissaoDe(modo));
}

QCoro::Task<> gravarModoPermissao(ModoPermissao modo) {
    return gravarOsDois(agenteDe(modo), modo);
}
