#include "nucleo/modo_agente.h"

#include "nucleo/guardar.h"

using namespace Qt::Literals::StringLiterals;

namespace {
const QString kModoAgente = u"modo_agente"_s;
const QString kPermissoes = u"permissoes"_s;
} // namespace

QString nomeDoModo(ModoDoAgente modo) {
    switch (modo) {
    case ModoDoAgente::planejar:
        return u"planejar"_s;
    case ModoDoAgente::perguntar:
        return u"perguntar"_s;
    case ModoDoAgente::editar:
        return u"editar"_s;
    case ModoDoAgente::total:
        return u"total"_s;
    }
    return u"perguntar"_s;
}

QString nomeDoModo(ModoPermissao modo) {
    return modo == ModoPermissao::permitir ? u"permitir"_s : u"perguntar"_s;
}

std::optional<ModoDoAgente> modoDoAgenteDeNome(const QString& nome) {
    for (auto m : {ModoDoAgente::planejar, ModoDoAgente::perguntar, ModoDoAgente::editar,
                   ModoDoAgente::total})
        if (nomeDoModo(m) == nome)
            return m;
    return std::nullopt;
}

std::optional<ModoPermissao> modoPermissaoDeNome(const QString& nome) {
    for (auto m : {ModoPermissao::perguntar, ModoPermissao::permitir})
        if (nomeDoModo(m) == nome)
            return m;
    return std::nullopt;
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
