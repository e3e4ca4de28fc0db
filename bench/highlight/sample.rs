use std::collections::HashMap;
use std::fmt;
use std::io::{self, BufRead};

/// A token of a tiny arithmetic language.
#[derive(Debug, Clone, PartialEq)]
pub enum Token {
    Number(f64),
    Ident(String),
    Op(char),
    LParen,
    RParen,
}

#[derive(Debug)]
pub struct ParseError {
    pub at: usize,
    pub message: &'static str,
}

impl fmt::Display for ParseError {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "at {}: {}", self.at, self.message)
    }
}

pub fn tokenize(input: &str) -> Result<Vec<Token>, ParseError> {
    let mut tokens = Vec::new();
    let chars: Vec<char> = input.chars().collect();
    let mut i = 0;
    while i < chars.len() {
        let c = chars[i];
        match c {
            ' ' | '\t' => i += 1,
            '0'..='9' | '.' => {
                let start = i;
                while i < chars.len() && (chars[i].is_ascii_digit() || chars[i] == '.') {
                    i += 1;
                }
                let text: String = chars[start..i].iter().collect();
                tokens.push(Token::Number(text.parse().map_err(|_| ParseError {
                    at: start,
                    message: "bad number",
                })?));
            }
            'a'..='z' | 'A'..='Z' | '_' => {
                let start = i;
                while i < chars.len() && (chars[i].is_alphanumeric() || chars[i] == '_') {
                    i += 1;
                }
                tokens.push(Token::Ident(chars[start..i].iter().collect()));
            }
            '+' | '-' | '*' | '/' => {
                tokens.push(Token::Op(c));
                i += 1;
            }
            '(' => { tokens.push(Token::LParen); i += 1; }
            ')' => { tokens.push(Token::RParen); i += 1; }
            _ => return Err(ParseError { at: i, message: "unexpected character" }),
        }
    }
    Ok(tokens)
}

fn main() -> io::Result<()> {
    let mut vars: HashMap<String, f64> = HashMap::new();
    vars.insert("pi".to_owned(), std::f64::consts::PI);
    for line in io::stdin().lock().lines() {
        let line = line?;
        match tokenize(&line) {
            Ok(tokens) => println!("{} tokens: {:?}", tokens.len(), tokens),
            Err(e) => eprintln!("error {e}"),
        }
    }
    Ok(())
}
