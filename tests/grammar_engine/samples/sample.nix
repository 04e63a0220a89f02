# Development shell for the wordcount tool
{ pkgs ? import <nixpkgs> { }, withTests ? true }:

let
  inherit (pkgs) lib stdenv;
  version = "1.2.0";
  deps = with pkgs; [ cmake ninja icu ];
in
stdenv.mkDerivation rec {
  pname = "wordcount";
  inherit version;
  src = ./.;

  nativeBuildInputs = deps ++ lib.optional withTests pkgs.gtest;

  cmakeFlags = [
    "-DWC_BUILD_TESTS=${if withTests then "ON" else "OFF"}"
  ];

  doCheck = withTests;
  checkPhase = ''
    ctest --output-on-failure
  '';

  meta = {
    description = "Counts words in ${pname} ${version}";
    license = lib.licenses.mit;
    platforms = lib.platforms.unix;
    maintainers = [ ];
  };

  passthru.sizes = builtins.map (x: x * 2) [ 1 2 3 ];
}
