#pragma once

// Values that belong to the deployment of the web service, not to this program. They are
// kept here, and only here, so that a deployment changes one file. The ones below are
// placeholders until the service's real values are known.
namespace Implantacao {

// The service's default base address (https, no trailing "/"). Used when neither the
// remote configuration nor TOLVENDO_URL gives a usable one.
inline constexpr char16_t urlBase[] = u"https://tolvendo.example";
// Domain under which published apps live.
inline constexpr char16_t dominioApps[] = u"apps.tolvendo.example";
// The product's contact address; only carried in the remote configuration.
inline constexpr char16_t contatoEmail[] = u"contato@tolvendo.example";

// Every access key the service issues starts with this prefix; keys for the voice
// service start with the other one.
inline constexpr char16_t prefixoChaveAcesso[] = u"tv_";
inline constexpr char16_t prefixoChaveVoz[] = u"tz_";

// The image-generation endpoint on the service's engine host (https), handed to the
// preview tool server when the remote configuration turns image generation on.
inline constexpr char16_t urlImagem[] = u"https://motor.tolvendo.example/imagem";

// The application's identifier (reverse domain of the deployment), as the running program
// reports it; an update must carry the same one.
inline constexpr char16_t identificadorDoApp[] = u"example.tolvendo.Tolvendo";

// The public key that signs release packages: Base64 of its 32 Ed25519 bytes, as
// `tolvendo_empacotar chave-publica` prints it. Empty until a release key exists, and while
// empty every downloaded package fails its signature check.
inline constexpr char16_t chaveDeAtualizacao[] = u"";

} // namespace Implantacao
